// The atomic write must never do what a plain write could not. Root ignores file modes, so
// the writes run as "nobody" (through setpriv) on files that root sets up.
#include "platform/Files.h"
#include "platform/TempFile.h"
#include "support/ReflinkMount.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <dirent.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct TWriteResult {
    int Status = -1;
    std::string Output;
};

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { MakeDir("/tmp"); }
    void MakeDir(const std::string& base)
    {
        std::string pattern = base + "/zarn-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const char* name = pattern.c_str();
        Dir = pattern + "/";
        if (Root()) {
            const passwd* nobody = ::getpwnam("nobody");
            const group* nogroup = ::getgrnam("nogroup");
            ASSERT_TRUE(nobody && nogroup);
            User = nobody->pw_uid;
            Group = nogroup->gr_gid;
            ASSERT_EQ(::chown(name, User, Group), 0);
        } else {
            User = ::getuid();
            Group = ::getgid();
        }
    }
    void TearDown() override
    {
        if (Dir.empty()) return;
        EXPECT_EQ(std::system(("chmod -R u+rwx '" + Dir + "'; rm -rf '" + Dir + "'").c_str()), 0);
    }

    static bool Root() { return ::geteuid() == 0; }

    // Runs the atomic write as the unprivileged user.
    // With `base`, the content is that file with the text over its start (Tessel's saves).
    TWriteResult WriteAsUser(const std::string& path, const std::string& text, const std::string& umask = "022",
                             const std::string& base = "")
    {
        std::string command = Root() ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
        command += std::string(WRITE_FILE_TOOL) + " -u " + umask + (base.empty() ? "" : " -b '" + base + "'") + " '" +
                   path + "' '" + text + "' 2>&1";
        TWriteResult result;
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return result;
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) result.Output.append(buffer, n);
        const int status = ::pclose(out);
        result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    // A file of the test's user (nobody under root) with the given mode.
    std::string MakeFile(const std::string& name, const std::string& text, mode_t mode, uid_t owner, gid_t group)
    {
        const std::string path = Dir + name;
        EXPECT_TRUE(platform::WriteFileAtomically(path, text.data(), text.size()));
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    static std::string Read(const std::string& path)
    {
        std::vector<uint8_t> data;
        if (!platform::ReadWholeFile(path, data)) return "<unreadable>";
        return std::string(data.begin(), data.end());
    }
    static struct stat Stat(const std::string& path)
    {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        FILE* ls = ::popen(("ls -A '" + Dir + "'").c_str(), "r");
        char line[512];
        while (std::fgets(line, sizeof line, ls)) names.emplace_back(line, std::strlen(line) - 1);
        ::pclose(ls);
        return names;
    }

    std::string Dir;
    uid_t User = 0;
    gid_t Group = 0;
};

TEST_F(FilesTest, ATargetThatAPlainWriteCouldNotChangeIsRefusedAndKept)
{
    const std::string readOnly = MakeFile("locked.sav", "old", 0444, User, Group);
    const ino_t inode = Stat(readOnly).st_ino;
    const TWriteResult r = WriteAsUser(readOnly, "new");
    EXPECT_EQ(r.Status, 1) << r.Output;
    EXPECT_EQ(r.Output, "Permission denied\n");
    EXPECT_EQ(Read(readOnly), "old");
    EXPECT_EQ(Stat(readOnly).st_ino, inode);
    EXPECT_EQ(Stat(readOnly).st_mode & 07777, 0444u);

    // Neither a folder nor a fifo is replaced, and a fifo without a writer blocks nothing.
    ASSERT_EQ(::mkdir((Dir + "folder").c_str(), 0777), 0);
    ASSERT_EQ(::mkfifo((Dir + "fifo").c_str(), 0666), 0);
    for (const char* name : {"folder", "fifo"}) {
        const TWriteResult other = WriteAsUser(Dir + name, "new");
        EXPECT_EQ(other.Status, 1) << name;
        EXPECT_EQ(other.Output, "not a regular file\n") << name;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "folder", "locked.sav"})) << "no temporary file left";
}

TEST_F(FilesTest, AnExistingTargetKeepsItsOwnerGroupAndMode)
{
    if (!Root()) GTEST_SKIP() << "files of another owner need root to set up";
    struct TCase {
        const char* Name;
        uid_t Owner;
        gid_t Group;
        mode_t Mode;
    };
    // Root's file that the group may write (kept by writing in place), and the user's own
    // file with a narrow mode (kept on the renamed file).
    for (const TCase& c : {TCase{"shared.tbl", 0, Group, 0664}, TCase{"own.tbl", User, Group, 0640},
                           TCase{"setgid.tbl", User, Group, 02660}}) {
        const std::string path = MakeFile(c.Name, "old", c.Mode, c.Owner, c.Group);
        const TWriteResult r = WriteAsUser(path, "new content");
        EXPECT_EQ(r.Status, 0) << c.Name << ": " << r.Output;
        const struct stat st = Stat(path);
        EXPECT_EQ(Read(path), "new content") << c.Name;
        EXPECT_EQ(st.st_uid, c.Owner) << c.Name;
        EXPECT_EQ(st.st_gid, c.Group) << c.Name;
        EXPECT_EQ(st.st_mode & 07777, c.Mode) << c.Name;
    }

    // Root saving the user's file leaves it the user's.
    const std::string users = MakeFile("users.sav", "old", 0600, User, Group);
    ASSERT_TRUE(platform::WriteFileAtomically(users, "new", 3));
    EXPECT_EQ(Stat(users).st_uid, User);
    EXPECT_EQ(Stat(users).st_gid, Group);
    EXPECT_EQ(Stat(users).st_mode & 07777, 0600u);
}

TEST_F(FilesTest, ANewFileGetsTheModeTheUmaskAllows)
{
    for (const auto& [umask, mode] : std::vector<std::pair<std::string, mode_t>>{
             {"077", 0600}, {"022", 0644}, {"002", 0664}, {"027", 0640}}) {
        const std::string path = Dir + "new-" + umask + ".png";
        const TWriteResult r = WriteAsUser(path, "picture", umask);
        EXPECT_EQ(r.Status, 0) << r.Output;
        EXPECT_EQ(Stat(path).st_mode & 07777, mode) << "umask " << umask;
        EXPECT_EQ(Stat(path).st_uid, User);
    }
}

TEST_F(FilesTest, HardAndSymbolicLinksKeepWorking)
{
    const std::string file = MakeFile("game.sav", "old", 0644, User, Group);
    ASSERT_EQ(::link(file.c_str(), (Dir + "hard.sav").c_str()), 0);
    ASSERT_EQ(::symlink("game.sav", (Dir + "soft.sav").c_str()), 0);
    ASSERT_EQ(::symlink("missing.sav", (Dir + "dangling.sav").c_str()), 0);
    ASSERT_EQ(::lchown((Dir + "soft.sav").c_str(), User, Group), 0);
    const ino_t inode = Stat(file).st_ino;

    EXPECT_EQ(WriteAsUser(Dir + "hard.sav", "through the hard link").Status, 0);
    EXPECT_EQ(Read(file), "through the hard link");
    EXPECT_EQ(Stat(file).st_ino, inode);
    EXPECT_EQ(Stat(file).st_nlink, 2u);

    EXPECT_EQ(WriteAsUser(Dir + "soft.sav", "through the symbolic link").Status, 0);
    EXPECT_TRUE(S_ISLNK(Stat(Dir + "soft.sav").st_mode));
    EXPECT_EQ(Read(Dir + "hard.sav"), "through the symbolic link");

    EXPECT_EQ(WriteAsUser(Dir + "dangling.sav", "created").Status, 0);
    EXPECT_TRUE(S_ISLNK(Stat(Dir + "dangling.sav").st_mode));
    EXPECT_EQ(Read(Dir + "missing.sav"), "created");
    EXPECT_EQ(Names().size(), 5u) << "no temporary file left";
}

TEST_F(FilesTest, AWritableFileInAFolderTheUserMayNotWriteIsWrittenInPlace)
{
    const std::string path = MakeFile("game.sav", "a longer old content", 0644, User, Group);
    ASSERT_EQ(::chmod(Dir.c_str(), 0555), 0);
    const TWriteResult r = WriteAsUser(path, "new");
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(Names(), std::vector<std::string>{"game.sav"});

    // Nor can a new file be made there.
    EXPECT_EQ(WriteAsUser(Dir + "other.sav", "new").Status, 1);
}

TEST_F(FilesTest, WholeFileReadsTakeOnlyRegularFilesOfBoundedSize)
{
    ASSERT_EQ(::mkfifo((Dir + "fifo").c_str(), 0666), 0);
    const std::string big = Dir + "big.ini";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(platform::kMaxTextFileSize) + 1), 0);
        ::close(fd);
    }
    struct TCase {
        std::string Path;
        std::string Error;
    };
    for (const TCase& c : {TCase{Dir + "fifo", "not a regular file"}, TCase{"/dev/zero", "not a regular file"},
                           TCase{Dir, "not a regular file"}, TCase{big, "file too large (more than 16 MiB)"},
                           TCase{Dir + "missing", "No such file or directory"}}) {
        std::vector<uint8_t> data;
        std::string error;
        EXPECT_FALSE(platform::ReadWholeFile(c.Path, data, &error)) << c.Path;
        EXPECT_EQ(error, c.Error) << c.Path;
    }
    std::vector<uint8_t> data;
    EXPECT_TRUE(platform::ReadWholeFile(big, data, nullptr, platform::kMaxTextFileSize + 1));
    EXPECT_EQ(data.size(), platform::kMaxTextFileSize + 1);
}

// Files that hold a game's memory are private whatever the umask: scratch files of
// results (unnamed), as the search keeps them beyond its memory budget.
TEST_F(FilesTest, ScratchFilesArePrivate)
{
    const mode_t old = ::umask(022);
    platform::TTempFile scratch;
    const bool created = scratch.Create(Dir);
    ::umask(old);
    ASSERT_TRUE(created);
    ASSERT_EQ(scratch.Append("game memory", 11), 0);
    // The file has no name; its descriptor's link names the folder it is in.
    int checked = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(fds)) {
        const std::string fd = std::string("/proc/self/fd/") + e->d_name;
        char link[4096];
        const ssize_t n = ::readlink(fd.c_str(), link, sizeof link);
        struct stat st {};
        if (n <= 0 || std::string(link, static_cast<size_t>(n)).rfind(Dir, 0) != 0 || ::stat(fd.c_str(), &st) != 0)
            continue;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << std::string(link, static_cast<size_t>(n));
        ++checked;
    }
    ::closedir(fds);
    EXPECT_EQ(checked, 1);
}

// A file's ACL and extended attributes, read back the way a test compares them.
struct TExtended {
    std::string Acl;       // long text form; empty without an extended ACL
    std::string Attribute;  // the value of user.origin; "<none>" without one
    bool operator==(const TExtended& o) const { return Acl == o.Acl && Attribute == o.Attribute; }
};
void PrintTo(const TExtended& e, std::ostream* os) { *os << "ACL {" << e.Acl << "} user.origin=" << e.Attribute; }

TExtended ExtendedOf(const std::string& path)
{
    TExtended e;
    if (::acl_extended_file(path.c_str()) == 1) {
        acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
        char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
        e.Acl = text;
        ::acl_free(text);
        ::acl_free(acl);
    }
    char value[64];
    const ssize_t n = ::getxattr(path.c_str(), "user.origin", value, sizeof value);
    e.Attribute = n >= 0 ? std::string(value, static_cast<size_t>(n)) : "<none>";
    return e;
}

bool SetAcl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS)
{
    acl_t acl = ::acl_from_text(text);
    const bool set = acl && ::acl_set_file(path.c_str(), type, acl) == 0;
    if (acl) ::acl_free(acl);
    return set;
}

// Tessel's saves copy the opened file (a clone where the filesystem shares blocks) and
// write the edits over it: the temporary file takes the target's owner, mode, ACL and
// attributes as with any other content, and a file the user may not write is refused.
TEST_F(FilesTest, ASaveCopiedFromABaseFileKeepsWhatAPlainWriteKeeps)
{
    TReflinkMount xfs;
    std::vector<std::string> folders{"/tmp"};
    if (xfs.Mounted()) folders.push_back(xfs.Path());
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        if (folder != "/tmp") {
            ASSERT_EQ(std::system(("rm -rf '" + Dir + "'").c_str()), 0);
            MakeDir(folder);
        }
        const std::string base = MakeFile("base.sav", "BASEBASEBASE", 0644, User, Group);
        const std::string path = MakeFile("own.sav", "old", 0640, User, Group);
        ASSERT_TRUE(SetAcl(path, "u::rw-,u:daemon:r--,g::r--,m::r--,o::---"));
        ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "save", 4, 0), 0);
        const TExtended before = ExtendedOf(path);

        const TWriteResult r = WriteAsUser(path, "new", "022", base);
        EXPECT_EQ(r.Status, 0) << r.Output;
        EXPECT_EQ(r.Output, folder == "/tmp" ? "" : "cloned\n");
        EXPECT_EQ(Read(path), "newEBASEBASE");
        EXPECT_EQ(ExtendedOf(path), before);
        EXPECT_EQ(Stat(path).st_mode & 07777, 0640u);
        EXPECT_EQ(Stat(path).st_uid, User);
        EXPECT_EQ(Stat(path).st_gid, Group);

        if (Root()) {
            const std::string locked = MakeFile("locked.sav", "old", 0444, User, Group);
            const TWriteResult refused = WriteAsUser(locked, "new", "022", base);
            EXPECT_EQ(refused.Status, 1);
            EXPECT_EQ(refused.Output, "Permission denied\n");
            EXPECT_EQ(Read(locked), "old");
        }
        EXPECT_EQ(Names().size(), Root() ? 3u : 2u) << "no temporary file left";
    }
    if (folders.size() > 1) {
        EXPECT_EQ(std::system(("rm -rf '" + Dir + "'").c_str()), 0);
        Dir.clear();
    }
}

// Saves on a file system that keeps ACLs and user attributes: /tmp, else /dev/shm.
class FilesExtendedTest : public FilesTest {
protected:
    void SetUp() override
    {
        for (const char* base : {"/tmp", "/dev/shm"}) {
            const std::string probe = std::string(base) + "/zarn-acl-probe-" + std::to_string(::getpid());
            const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
            if (fd < 0) continue;
            ::close(fd);
            const bool supported = SetAcl(probe, "u::rw-,u:daemon:r--,g::---,m::r--,o::---") &&
                                   ::setxattr(probe.c_str(), "user.origin", "x", 1, 0) == 0;
            ::unlink(probe.c_str());
            if (supported) return MakeDir(base);
        }
        GTEST_SKIP() << "neither /tmp nor /dev/shm keeps ACLs and user extended attributes";
    }
};

TEST_F(FilesExtendedTest, ASaveKeepsTheAclAndTheExtendedAttributes)
{
    struct TCase {
        const char* Name;
        mode_t Mode;
        const char* Acl;  // nullptr: none
        bool Renamed;     // written by rename; else in place (same inode)
    };
    // A table shared with daemon through the ACL; its mask (rw) must not become the
    // group's right. A file the user may write but not read: its attribute cannot be
    // read, so it is written in place, where it keeps everything.
    for (const TCase& c : {TCase{"shared.gam", 0640, "u::rw-,u:daemon:rw-,g::r--,m::rw-,o::---", true},
                           TCase{"plain.gam", 0644, nullptr, true},
                           TCase{"write-only.gam", 0200, "u::-w-,u:daemon:r--,g::---,m::r--,o::---", false}}) {
        const std::string path = MakeFile(c.Name, "old", c.Mode, User, Group);
        if (c.Acl) {
            ASSERT_TRUE(SetAcl(path, c.Acl)) << c.Name;
        }
        ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "table", 5, 0), 0) << c.Name;
        const TExtended before = ExtendedOf(path);
        const struct stat old = Stat(path);

        const TWriteResult r = WriteAsUser(path, "new content");
        EXPECT_EQ(r.Status, 0) << c.Name << ": " << r.Output;
        EXPECT_EQ(ExtendedOf(path), before) << c.Name;
        EXPECT_EQ(Stat(path).st_mode & 07777, old.st_mode & 07777) << c.Name;
        EXPECT_EQ(Stat(path).st_ino != old.st_ino, c.Renamed) << c.Name;
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(Read(path), "new content") << c.Name;
    }
    EXPECT_EQ(Names().size(), 3u) << "no temporary file left";
}

// A folder's default ACL gives a new file its entries; an existing file without an ACL
// keeps having none, as a plain write keeps it.
TEST_F(FilesExtendedTest, AFolderDefaultAclIsNotAddedToAnExistingFile)
{
    const std::string path = MakeFile("plain.gam", "old", 0600, User, Group);
    ASSERT_TRUE(SetAcl(Dir, "u::rwx,u:daemon:rwx,g::r-x,m::rwx,o::r-x", ACL_TYPE_DEFAULT));
    EXPECT_EQ(WriteAsUser(path, "new").Status, 0);
    EXPECT_EQ(ExtendedOf(path), (TExtended{"", "<none>"}));
    EXPECT_EQ(Stat(path).st_mode & 07777, 0600u);

    // A new file gets what the default ACL gives.
    EXPECT_EQ(WriteAsUser(Dir + "new.gam", "new").Status, 0);
    EXPECT_NE(ExtendedOf(Dir + "new.gam").Acl.find("user:daemon:"), std::string::npos);
}

}  // namespace
