// What killed writers leave is removed; what live ones hold, and every file that is not
// certainly ours, stays. Writers are child processes, killed or kept waiting.
#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "platform/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A child that runs `make` (which returns the path of what it made) and reports the path,
// then either dies at once by SIGKILL or waits until it is let go.
class TWriter {
public:
    template <typename F>
    TWriter(F make, bool killed)
    {
        int report[2], hold[2];
        if (::pipe(report) != 0 || ::pipe(hold) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            const std::string path = make();
            (void)!::write(report[1], path.data(), path.size());
            ::close(report[1]);
            if (killed) ::raise(SIGKILL);
            char c;
            (void)!::read(hold[0], &c, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(hold[0]);
        FHold = hold[1];
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) Path.append(buffer, static_cast<size_t>(n));
        ::close(report[0]);
        if (killed) Finish();
    }
    ~TWriter() { Finish(); }
    void Finish()
    {
        if (FHold >= 0) ::close(FHold);
        FHold = -1;
        if (FPid > 0) ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
    std::string Path;

private:
    pid_t FPid = -1;
    int FHold = -1;
};

class LeftoversTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/zarn-leftovers-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern + "/";
    }
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + Dir + "'").c_str()), 0); }

    // A temporary file of ours for `target`, with some bytes in it, in a writer process.
    static std::string MakeTemporary(const std::string& target)
    {
        std::string path;
        const int fd = platform::CreateTemporaryFor(target, 0600, path);
        if (fd < 0 || ::write(fd, "half", 4) != 4) return "<failed>";
        return path;
    }
    // A process id no process has now (one that has ended).
    static long DeadPid()
    {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }
    void Touch(const std::string& name) const
    {
        const std::string text = "user's own";
        ASSERT_TRUE(platform::WriteFileAtomically(Dir + name, text.data(), text.size()));
    }
    [[nodiscard]] std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        FILE* ls = ::popen(("ls -A '" + Dir + "'").c_str(), "r");
        char line[1024];
        while (std::fgets(line, sizeof line, ls)) names.emplace_back(line, std::strlen(line) - 1);
        ::pclose(ls);
        return names;
    }
    static std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

    std::string Dir;
};

TEST_F(LeftoversTest, KilledWritersLeftoversGoAndLiveOnesStay)
{
    const std::string longName(240, 'L');
    TWriter killedSave([&] { return MakeTemporary(Dir + "s.sav"); }, true);
    TWriter killedLong([&] { return MakeTemporary(Dir + longName); }, true);
    TWriter killedDownload(
        [&] {
            auto* temp = new platform::TNamedTempFile;  // never freed: the process is killed
            return temp->Create(Dir + "ZarnGam.idx") ? temp->Path() : "<failed>";
        },
        true);
    TWriter liveSave([&] { return MakeTemporary(Dir + "t.sav"); }, false);
    for (const TWriter* w : {&killedSave, &killedLong, &killedDownload, &liveSave}) {
        ASSERT_TRUE(platform::FileExists(w->Path)) << w->Path;
        EXPECT_TRUE(platform::IsTemporaryName(BaseName(w->Path))) << w->Path;
    }
    EXPECT_TRUE(platform::IsTemporaryName(BaseName(killedSave.Path), "s.sav"));
    EXPECT_FALSE(platform::IsTemporaryName(BaseName(killedSave.Path), "t.sav"));

    // Only what was made for the file named.
    EXPECT_EQ(platform::RemoveDeadTemporaries(Dir, "s.sav"), 1u);
    EXPECT_FALSE(platform::FileExists(killedSave.Path));
    EXPECT_TRUE(platform::FileExists(killedLong.Path));

    EXPECT_EQ(platform::RemoveDeadTemporaries(Dir), 2u);
    EXPECT_EQ(Names(), std::vector<std::string>{BaseName(liveSave.Path)}) << "the live writer's file stays";
    liveSave.Finish();
    EXPECT_EQ(platform::RemoveDeadTemporaries(Dir), 1u) << "and goes once its writer is gone";
}

// Files in folders of the user's (Tessel's saves) are swept file by file, at the next save.
TEST_F(LeftoversTest, ASaveRemovesWhatAKilledSaveOfTheSameFileLeft)
{
    TWriter killedSave([&] { return MakeTemporary(Dir + "s.sav"); }, true);
    TWriter killedOther([&] { return MakeTemporary(Dir + "t.sav"); }, true);
    Touch("s.sav");
    EXPECT_FALSE(platform::FileExists(killedSave.Path));
    EXPECT_TRUE(platform::FileExists(killedOther.Path)) << "another file's is left to its own save";
}

TEST_F(LeftoversTest, LockedFilesStayWhileTheirHolderRuns)
{
    const auto holdLocked = [this](const std::string& name) {
        std::FILE* file = nullptr;
        if (platform::OpenLockedFile(Dir + name, file) != platform::TLockedOpen::Opened) return std::string("<failed>");
        std::fputs("memory", file);
        std::fflush(file);
        return Dir + name;
    };
    TWriter killedTask([&] { return holdLocked("task.sav"); }, true);
    TWriter killedCopy([&] { return holdLocked("copy.sav"); }, true);
    TWriter liveTask([&] { return holdLocked("live.sav"); }, false);
    Touch("other.sav");
    const auto sweep = [this] {
        return platform::SweepUnheldFiles(Dir, [](const std::string& name) {
            if (name == "task.sav" || name == "live.sav") return platform::TUnheldFile::Empty;
            if (name == "copy.sav") return platform::TUnheldFile::Remove;
            return platform::TUnheldFile::Keep;
        });
    };
    EXPECT_EQ(sweep(), 2u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"live.sav", "other.sav", "task.sav"}));
    EXPECT_EQ(platform::FileIdentityOf(Dir + "task.sav").Size, 0);
    EXPECT_EQ(platform::FileIdentityOf(Dir + "live.sav").Size, 6) << "held by a running process";
    EXPECT_EQ(platform::FileIdentityOf(Dir + "other.sav").Size, 10);
    liveTask.Finish();
    EXPECT_EQ(sweep(), 1u);
    EXPECT_EQ(platform::FileIdentityOf(Dir + "live.sav").Size, 0);

    // This process's own lock counts as well.
    std::FILE* file = nullptr;
    ASSERT_EQ(platform::OpenLockedFile(Dir + "task.sav", file), platform::TLockedOpen::Opened);
    EXPECT_EQ(sweep(), 0u);
    std::fclose(file);
}

TEST_F(LeftoversTest, FilesThatAreNotCertainlyOursStay)
{
    const std::string dead = std::to_string(DeadPid());
    const std::vector<std::string> userFiles{
        ".s.sav.f16d0b970000",                    // an older version's name: no process to ask
        "s.sav.zarn-" + dead + "-0123abcd",       // not hidden
        ".s.sav.zarn-" + dead + "-0123ABCD",      // another form
        ".s.sav.zarn-" + dead + "-0123abcd.bak",  // something more after it
        ".s.sav.zarn-" + dead + "-0123abc",       // too short
        ".s.sav.zarn-0" + dead + "-0123abcd",     // a number we never write
        ".s.sav.zarn-0-0123abcd",                 // no process
        ".zarn-" + dead + "-0123abcd",            // made for no file
    };
    for (const std::string& name : userFiles) Touch(name);
    // Our form, but its process runs.
    const std::string running = ".s.sav.zarn-1-0123abcd";
    Touch(running);
    // Our form, but no regular file of ours.
    const std::string linked = ".link.zarn-" + dead + "-0123abcd";
    ASSERT_EQ(::symlink((Dir + "s.sav.zarn-" + dead + "-0123abcd").c_str(), (Dir + linked).c_str()), 0);
    const std::string folder = ".folder.zarn-" + dead + "-0123abcd";
    ASSERT_EQ(::mkdir((Dir + folder).c_str(), 0700), 0);
    // Our form with a dead process, but locked: a writer in another pid namespace.
    const std::string locked = ".locked.zarn-" + dead + "-0123abcd";
    Touch(locked);
    const int lockFd = ::open((Dir + locked).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
    std::vector<std::string> expected = userFiles;
    expected.insert(expected.end(), {running, linked, folder, locked});
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        const std::string others = ".others.zarn-" + dead + "-0123abcd";
        Touch(others);
        ASSERT_EQ(::chown((Dir + others).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        expected.push_back(others);
    }
    for (const std::string& name : userFiles) EXPECT_FALSE(platform::IsTemporaryName(name, "s.sav")) << name;

    EXPECT_EQ(platform::RemoveDeadTemporaries(Dir), 0u);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    ::close(lockFd);
    EXPECT_EQ(platform::RemoveDeadTemporaries(Dir), 1u) << "unlocked, it goes";
}

// A temporary name adds its mark to the target's: a long name is cut to fit, on a character
// boundary, and stays known as ours.
TEST_F(LeftoversTest, NamesUpToTheLimitAreSaved)
{
    std::vector<std::string> names;
    for (size_t length = 240; length <= platform::kMaxFileNameBytes; ++length)
        names.push_back(std::string(length - 4, 'n') + ".sav");
    std::string chinese;
    while (chinese.size() + 3 <= platform::kMaxFileNameBytes) chinese += "金";
    names.push_back(chinese);
    for (const std::string& name : names) {
        const std::string target = Dir + name;
        std::string seen;
        const auto write = [&](const std::string& text) {
            return platform::WriteFileAtomically(target, text.size(), [&](uint64_t offset, void* buffer, size_t count) {
                for (const std::string& n : Names())
                    if (n != name) seen = n;
                std::memcpy(buffer, text.data() + offset, count);
                return true;
            });
        };
        for (const char* text : {"new", "replaced"}) {
            EXPECT_TRUE(write(text)) << name.size();
            std::vector<uint8_t> data;
            ASSERT_TRUE(platform::ReadWholeFile(target, data));
            EXPECT_EQ(std::string(data.begin(), data.end()), text) << name.size();
            EXPECT_LE(seen.size(), platform::kMaxFileNameBytes);
            EXPECT_TRUE(platform::IsTemporaryName(seen, name)) << seen;
            // No character cut in half: the name's start is whole characters.
            const std::string start = seen.substr(1, seen.rfind(".zarn-") - 1);
            EXPECT_EQ(name.compare(0, start.size(), start), 0);
            if (name == chinese) {
                EXPECT_EQ(start.size() % 3, 0u) << start.size();
            }
        }
        EXPECT_EQ(Names(), std::vector<std::string>{name}) << "no temporary file left";

        platform::TNamedTempFile download;
        EXPECT_TRUE(download.Create(target)) << name.size();
        EXPECT_TRUE(platform::IsTemporaryName(BaseName(download.Path()), name));
        ASSERT_EQ(::unlink(target.c_str()), 0);
    }
}

}  // namespace
