// A file that cannot be read or written is named with the system's reason after the
// designed message, whatever part of the engine failed. Permission cases run as "nobody"
// (root ignores file modes), full disks on a small tmpfs in a mount namespace of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each case runs a helper program in a shell and checks that it exits with 1 and prints exactly
// one expected message. A case names the operation, the path and the surroundings; the fixture
// supplies a fresh folder, which replaces "@" in both path and message. The test body wraps the
// helper's command line for those surroundings, and RunShell returns its output and exit code.
// Cases that switch users or mount are skipped without root, the others run for anyone.
enum class TWhere { Here, AsNobody, FullDisk };

struct TMessageCase {
    // Becomes the suffix of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* Name;
    const char* Operation;
    TWhere Where;
    const char* Path;  // "@" stands for the test's folder
    const char* Message;  // "@" likewise
};

std::string Replace(std::string text, const std::string& folder)
{
    // The search resumes behind the inserted folder, so an "@" in the folder's own name is not
    // replaced again and the loop ends.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

// If the pipe cannot be opened, status keeps the caller's value, so the caller sets it to a
// failing one first.
std::string RunShell(const std::string& command, int& status)
{
    std::string output;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return output;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) output.append(buffer, n);
    // Waits for the shell to end, which is why the output is read to its end first.
    const int raw = ::pclose(out);
    // A shell ended by a signal has no exit code; -1 cannot be mistaken for a real one, which lies
    // in 0 to 255.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

class FileMessageTest : public testing::TestWithParam<TMessageCase> {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/zarn-messages-XXXXXX";
        // Replaces the X's in place, so the folder's name is known only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder = pattern;
        // Readable by nobody, writable only by its owner.
        ASSERT_EQ(::chmod(Folder.c_str(), 0755), 0);
    }
    // Also runs after a skipped test. The tmpfs is gone by then, since its mount namespace ends
    // with its last process.
    void TearDown() override { EXPECT_EQ(std::system(("rm -rf '" + Folder + "'").c_str()), 0); }
    std::string Folder;
};

TEST_P(FileMessageTest, TheMessageEndsWithTheReason)
{
    const TMessageCase& c = GetParam();
    const bool root = ::geteuid() == 0;
    if (c.Where != TWhere::Here && !root) GTEST_SKIP() << "needs root to switch users or mount";
    const std::string path = Replace(c.Path, Folder);
    const std::string tool = std::string(FILE_MESSAGE_TOOL) + " " + c.Operation + " '" + path + "'";
    std::string command;
    switch (c.Where) {
    case TWhere::Here: command = tool; break;
    // Root's supplementary groups are dropped too, as one of them could still grant access to the
    // file.
    case TWhere::AsNobody: command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + tool; break;
    // The semicolon lets the tool run although dd ends with an error when the disk is full. The
    // tool comes last, so its exit code becomes the shell's.
    case TWhere::FullDisk:
        // 64 KiB filled up to the last block; the operation then needs more.
        command = "unshare -m sh -c \"mount -t tmpfs -o size=64k zarn-full '" + Folder + "' && " +
                  "dd if=/dev/zero of='" + Folder + "/fill' bs=4k 2>/dev/null; " + tool + "\"";
        break;
    }
    int status = -1;
    // With stderr merged in, a complaint from mount or setpriv shows up in the compared text.
    const std::string output = RunShell(command + " 2>&1", status);
    // The tool returns 1 only for a caught engine exception; 0 means the operation succeeded, 2 a
    // wrong call.
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(output, Replace(c.Message, Folder) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileMessageTest,
    testing::Values(
        TMessageCase{"TableSaveOnAFullDisk", "ini-save", TWhere::FullDisk, "@/t.gam",
                     "Cannot create file @/t.gam: No space left on device"},
        TMessageCase{"SaveFileOnAFullDisk", "paged-save", TWhere::FullDisk, "@/s.sav",
                     "Cannot create file @/s.sav: No space left on device"},
        TMessageCase{"WholeFileSaveOnAFullDisk", "memory-save", TWhere::FullDisk, "@/s.sav",
                     "Cannot create file @/s.sav: No space left on device"},
        TMessageCase{"SnapshotOnAFullDisk", "snapshot-file", TWhere::FullDisk, "@/zarn0000.sav",
                     "Cannot set the size of @/zarn0000.sav: No space left on device"},
        TMessageCase{"UnreadableTable", "ini-load", TWhere::AsNobody, "/etc/shadow",
                     "Cannot open file /etc/shadow: Permission denied"},
        TMessageCase{"UnreadableSaveFile", "paged-load", TWhere::AsNobody, "/etc/shadow",
                     "Cannot open file /etc/shadow: Permission denied"},
        TMessageCase{"UnreadableWholeFile", "memory-load", TWhere::AsNobody, "/etc/shadow",
                     "Cannot open file /etc/shadow: Permission denied"},
        TMessageCase{"UnreadableStream", "file-open", TWhere::AsNobody, "/etc/shadow",
                     "Cannot open file /etc/shadow: Permission denied"},
        TMessageCase{"TableInAnotherUsersFolder", "ini-save", TWhere::AsNobody, "@/t.gam",
                     "Cannot create file @/t.gam: Permission denied"},
        TMessageCase{"SnapshotInAnotherUsersFolder", "snapshot-file", TWhere::AsNobody, "@/zarn0000.sav",
                     "Cannot create file @/zarn0000.sav: Permission denied"},
        TMessageCase{"StreamInAnotherUsersFolder", "file-create", TWhere::AsNobody, "@/x.sav",
                     "Cannot create file @/x.sav: Permission denied"},
        TMessageCase{"MissingSaveFile", "paged-load", TWhere::Here, "@/none.sav",
                     "Cannot open file @/none.sav: No such file or directory"},
        TMessageCase{"MissingStream", "file-open", TWhere::Here, "@/none.sav",
                     "Cannot open file @/none.sav: No such file or directory"},
        TMessageCase{"TableInAMissingFolder", "ini-save", TWhere::Here, "@/none/t.gam",
                     "Cannot create file @/none/t.gam: No such file or directory"},
        TMessageCase{"FolderAsAFile", "memory-load", TWhere::Here, "@",
                     "Cannot open file @: not a regular file"}),
    [](const testing::TestParamInfo<TMessageCase>& info) { return std::string(info.param.Name); });

}  // namespace
