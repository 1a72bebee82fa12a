// Several files replaced as one: every target new, or every target as it was, and no
// staged file left either way.
#include "platform/FileSet.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Stages several targets in a platform::TFileSet, installs them or lets a step fail, and compares
// the folder with what it held before. Each test starts from SetUp's fresh folder with a.txt and
// index in it, while b.txt is absent and stands for a new target. The sets live in inner blocks so
// that their destructors have run before Names() looks for leftovers. Unchanged() and the inode of
// a.txt tell whether the old files are still there.
class FileSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/zarn-fileset-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Ends in a slash, so the helpers and tests append a bare name to it.
        Dir = pattern + "/";
        Write("a.txt", "old a");
        ASSERT_EQ(::chmod((Dir + "a.txt").c_str(), 0640), 0);
        Write("index", "old index");
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + Dir + "'").c_str()), 0); }
    void Write(const std::string& name, const std::string& text) const
    {
        ASSERT_TRUE(platform::WriteFileAtomically(Dir + name, text.data(), text.size()));
    }
    [[nodiscard]] std::string Read(const std::string& name) const
    {
        std::vector<uint8_t> data;
        // A failed read gives a marker text instead of stopping, so the comparison in the calling
        // test fails and prints it.
        if (!platform::ReadWholeFile(Dir + name, data)) return "<missing>";
        return std::string(data.begin(), data.end());
    }
    [[nodiscard]] std::string Names() const
    {
        std::string names;
        FILE* ls = ::popen(("ls -A '" + Dir + "'").c_str(), "r");
        char line[512];
        while (std::fgets(line, sizeof line, ls)) names += std::string(line, std::strlen(line) - 1) + " ";
        ::pclose(ls);
        return names;
    }
    bool Stage(platform::TFileSet& set, const std::string& name, const std::string& text, std::string* error = nullptr)
    {
        return set.Stage(Dir + name, text.data(), text.size(), error);
    }
    [[nodiscard]] bool Unchanged() const
    {
        // b.txt counts as unchanged only while it doesn't exist, since SetUp never makes it.
        return Read("a.txt") == "old a" && Read("index") == "old index" && !platform::FileExists(Dir + "b.txt");
    }

    std::string Dir;
};

TEST_F(FileSetTest, EveryFileGoesInWithTheModeItHad)
{
    const ino_t before = platform::FileIdentityOf(Dir + "a.txt").Inode;
    {
        platform::TFileSet set;
        ASSERT_TRUE(Stage(set, "a.txt", "new a"));
        ASSERT_TRUE(Stage(set, "b.txt", "new b"));
        ASSERT_TRUE(Stage(set, "index", "new index"));
        EXPECT_EQ(Read("a.txt"), "old a") << "nothing is in place before Install";
        std::string error;
        EXPECT_TRUE(set.Install(&error)) << error;
    }
    EXPECT_EQ(Read("a.txt"), "new a");
    EXPECT_EQ(Read("b.txt"), "new b");
    EXPECT_EQ(Read("index"), "new index");
    EXPECT_NE(platform::FileIdentityOf(Dir + "a.txt").Inode, before);
    struct stat st {};
    ASSERT_EQ(::stat((Dir + "a.txt").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission and special bits; 0640 is the mode
    // SetUp gave the old a.txt.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, 1u) << "the old file's second name is gone";
    EXPECT_EQ(Names(), "a.txt b.txt index ");
}

TEST_F(FileSetTest, ATargetThatCannotBeStagedChangesNothing)
{
    ASSERT_EQ(::mkdir((Dir + "folder").c_str(), 0700), 0);
    // The second name raises the link count of a.txt to 2, which makes a-link a target that Stage
    // refuses.
    ASSERT_EQ(::link((Dir + "a.txt").c_str(), (Dir + "a-link").c_str()), 0);
    struct TCase {
        const char* Second;
        const char* Reason;
    };
    for (const TCase& c : {TCase{"folder", "not a regular file"}, TCase{"a-link", "the file has other names (hard links)"},
                           TCase{"none/b.txt", "No such file or directory"}}) {
        {
            platform::TFileSet set;
            // A good target goes first, so each refusal happens with something already staged that
            // has to vanish with the set.
            ASSERT_TRUE(Stage(set, "b.txt", "new b"));
            std::string error;
            EXPECT_FALSE(Stage(set, c.Second, "new", &error)) << c.Second;
            EXPECT_EQ(error, c.Reason);
        }
        EXPECT_TRUE(Unchanged()) << c.Second;
        EXPECT_EQ(Names(), "a-link a.txt folder index ") << c.Second;
    }
}

// The rename of the second file fails after the first went in (its target became a
// folder that is not empty): the first gets its old file back, the new one goes again.
TEST_F(FileSetTest, AFailedRenameBringsEveryOldFileBack)
{
    const ino_t before = platform::FileIdentityOf(Dir + "a.txt").Inode;
    // a.txt has an old file to bring back; b.txt had none, so there undoing means removing the new
    // file.
    for (const char* first : {"a.txt", "b.txt"}) {
        {
            platform::TFileSet set;
            ASSERT_TRUE(Stage(set, first, "new"));
            ASSERT_TRUE(Stage(set, "c.txt", "new c"));
            ASSERT_TRUE(Stage(set, "index", "new index"));
            // Made only after staging, because Stage refuses a folder outright and the failure has
            // to come from Install.
            ASSERT_EQ(::mkdir((Dir + "c.txt").c_str(), 0700), 0);
            Write("c.txt/inside", "x");
            std::string error;
            EXPECT_FALSE(set.Install(&error));
            EXPECT_FALSE(error.empty());
        }
        EXPECT_TRUE(Unchanged()) << first;
        // An equal inode number shows that the old file itself was put back; rewriting its text
        // into a new file would pass Unchanged() but not this.
        EXPECT_EQ(platform::FileIdentityOf(Dir + "a.txt").Inode, before) << "the very file, not a copy";
        EXPECT_EQ(Names(), "a.txt c.txt index ") << first;
        // Clears the obstacle so that the next round can stage c.txt as a new file again.
        ASSERT_EQ(std::system(("rm -rf '" + Dir + "c.txt'").c_str()), 0);
    }
}

}  // namespace
