// The memory helper as installed (cap_sys_ptrace file capability), run as unprivileged
// users through setpriv: it opens a dumpable process of the caller's own user and refuses
// everything else; zarn-cli uses it when its own access is refused. Needs root.

#include "TestProcess.h"
#include "platform/MemoryHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using platform::TMemoryGrant;

const std::string kProgramDir = ZARN_PROGRAM_DIR;

// Output (standard output and error together) and exit status of a command.
struct TRun {
    std::string Out;
    int Status = -1;
};

TRun RunCommand(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
    TTestProcess process(std::move(argv));
    process.CloseInput();
    TRun run;
    for (const std::string& line : process.ReadLines())
        run.Out += line + "\n";
    run.Status = process.Wait();
    return run;
}

std::vector<std::string> As(const std::string& user, const std::string& group, std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + group, "--clear-groups"});
    return argv;
}
std::vector<std::string> AsNobody(std::vector<std::string> argv) { return As("nobody", "nogroup", std::move(argv)); }

// A folder that other users may enter, holding copies of the programs: the helper with
// its capability, or without the helper at all.
class TInstalledCopy {
public:
    explicit TInstalledCopy(bool withHelper)
    {
        ::chmod(FDir.Path().c_str(), 0755);
        for (const char* program : {"zarn-cli", "zarn-demo-game"})
            fs::copy_file(kProgramDir + "/" + program, FDir.File(program));
        fs::copy_file(ZARN_HELPER_PROBE, FDir.File("zarn-helper-probe"));
        fs::copy_file(TTestTarget::Program(), FDir.File("zarn-test-target"));
        if (withHelper) {
            fs::copy_file(kProgramDir + "/zarn-mem-helper", FDir.File("zarn-mem-helper"));
            FCapable = RunCommand({"/usr/sbin/setcap", "cap_sys_ptrace=ep", FDir.File("zarn-mem-helper")}).Status == 0;
        }
        // A home of nobody's own for the programs' files.
        fs::create_directory(FDir.File("home"));
        ::chown(FDir.File("home").c_str(), 65534, 65534);
    }
    [[nodiscard]] std::string File(const std::string& name) const { return FDir.File(name); }
    [[nodiscard]] bool Capable() const { return FCapable; }

private:
    TTempFolder FDir;
    bool FCapable = false;
};

// zarn-test-target as some user: prints its base address, writes bytes on command.
class TTarget : public TTestTarget {
public:
    TTarget(const TInstalledCopy& copy, std::vector<std::string> runAs, bool dumpable = true)
        : TTestTarget(Command(copy, std::move(runAs), dumpable))
    {
    }
    // The first read-write page, holding `hex` at its start.
    std::string Plant(const std::string& hex)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        Write(PageAddress(1), bytes.data(), bytes.size());
        std::ostringstream address;
        address << std::hex << PageAddress(1);
        return address.str();
    }

private:
    static std::vector<std::string> Command(const TInstalledCopy& copy, std::vector<std::string> runAs, bool dumpable)
    {
        runAs.push_back(copy.File("zarn-test-target"));
        if (!dumpable) runAs.push_back("--not-dumpable");
        return runAs;
    }
};

class MemoryHelper : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to set the capability and to run as other users";
        ASSERT_TRUE(Copy.Capable()) << "setcap failed";
    }
    std::string Answer(TMemoryGrant code) { return "answer " + std::to_string(static_cast<unsigned>(code)) + "\n"; }

    TInstalledCopy Copy{true};
};

TEST_F(MemoryHelper, OpensAProcessOfTheCallersOwnUser)
{
    TTarget target(Copy, AsNobody({}));
    const std::string address = target.Plant("1122334455667788");
    const TRun run = RunCommand(AsNobody({Copy.File("zarn-helper-probe"), std::to_string(target.Pid()), address}));
    EXPECT_EQ(run.Out, Answer(TMemoryGrant::Granted) + "bytes 1122334455667788\n");
}

struct RefusalCase {
    const char* name;
    const char* targetUser;  // nullptr: a process that has ended
    const char* targetGroup;
    bool dumpable;
    TMemoryGrant answer;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MemoryHelperRefuses : public MemoryHelper, public testing::WithParamInterface<RefusalCase> {};

TEST_P(MemoryHelperRefuses, AProcessTheCallerMayNotRead)
{
    const RefusalCase& c = GetParam();
    std::unique_ptr<TTarget> target;
    pid_t pid;
    if (c.targetUser) {
        target = std::make_unique<TTarget>(Copy, As(c.targetUser, c.targetGroup, {}), c.dumpable);
        pid = target->Pid();
    } else {
        pid = ::fork();
        if (pid == 0) ::_exit(0);
        ::waitpid(pid, nullptr, 0);
    }
    const TRun run = RunCommand(AsNobody({Copy.File("zarn-helper-probe"), std::to_string(pid), "0"}));
    EXPECT_EQ(run.Out, Answer(c.answer));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryHelperRefuses,
    testing::Values(RefusalCase{"OtherUser", "daemon", "daemon", true, TMemoryGrant::OtherUser},
                    RefusalCase{"SameUserOtherGroup", "nobody", "daemon", true, TMemoryGrant::OtherUser},
                    RefusalCase{"Root", "root", "root", true, TMemoryGrant::OtherUser},
                    RefusalCase{"NotDumpable", "nobody", "nogroup", false, TMemoryGrant::NotDumpable},
                    RefusalCase{"Ended", nullptr, nullptr, true, TMemoryGrant::NoSuchProcess}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Anything but one plain decimal pid is refused with its usage, before /proc is looked at.
TEST_F(MemoryHelper, RefusesEveryArgumentButOnePid)
{
    const std::vector<std::vector<std::string>> bad = {
        {}, {""}, {"12abc"}, {"-5"}, {"+7"}, {"0"}, {"007"}, {" 5"}, {"5 "}, {"0x10"}, {"99999999999"},
        {"4194305"}, {"1", "2"}, {"/proc/1/mem"}, {"--help"}};
    for (const std::vector<std::string>& args : bad) {
        std::vector<std::string> argv{Copy.File("zarn-helper-probe"), "--raw"};
        argv.insert(argv.end(), args.begin(), args.end());
        const TRun run = RunCommand(AsNobody(argv));
        EXPECT_NE(run.Out.find("用法"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(Answer(TMemoryGrant::BadArgument)), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("status 2"), std::string::npos) << run.Out;
    }
}

// Started any other way than over a socket of the caller's user, it does nothing.
TEST_F(MemoryHelper, RefusesACallerWithoutItsSocket)
{
    TTarget target(Copy, AsNobody({}));
    const TRun run = RunCommand(AsNobody({Copy.File("zarn-mem-helper"), std::to_string(target.Pid())}));
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Out.find("只能由 ZARNIII 或 zarn-cli 启动"), std::string::npos) << run.Out;
}

// The demo game's gold found and changed by zarn-cli running as nobody whose own access
// is refused (the test switch), through the helper; without the helper the refusal is
// reported with what the user can do.
class CliThroughHelper : public MemoryHelper {
protected:
    std::unique_ptr<TTestProcess> StartCli(const TInstalledCopy& copy)
    {
        const std::string home = copy.File("home");
        return std::make_unique<TTestProcess>(
            AsNobody({"/usr/bin/env", "-i", "HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                      "XDG_CONFIG_HOME=" + home + "/config", "ZARN_TEST_REFUSE_DIRECT_MEMORY=1",
                      copy.File("zarn-cli")}));
    }
    // Output lines of one command, up to an echoed marker.
    static std::vector<std::string> Command(TTestProcess& cli, const std::string& command)
    {
        cli.Send(command);
        cli.Send("echo --done--");
        std::vector<std::string> lines;
        for (std::string line = cli.ReadLine(); line != "--done--"; line = cli.ReadLine()) {
            lines.push_back(line);
            if (line == "<eof>" || line == "<timeout>") break;
        }
        return lines;
    }
};

TEST_F(CliThroughHelper, FindsAndChangesAValueOfItsOwnGame)
{
    TTestProcess game(AsNobody({Copy.File("zarn-demo-game"), "--gold", "4711"}));
    const std::string first = game.ReadLine();
    ASSERT_EQ(first.rfind("pid ", 0), 0u) << first;
    const std::string pid = first.substr(4);
    game.ReadLine();

    auto cli = StartCli(Copy);
    const auto attached = Command(*cli, "attach " + pid);
    ASSERT_EQ(attached.size(), 1u);
    ASSERT_EQ(attached[0].rfind("attached " + pid, 0), 0u) << attached[0];

    auto found = Command(*cli, "search 4711");
    int gold = 4711;
    for (int round = 0; round < 4 && found != std::vector<std::string>{"found 1"}; ++round) {
        gold += 3;
        game.Send("gold+3");
        game.ReadLine();
        found = Command(*cli, "search " + std::to_string(gold));
    }
    ASSERT_EQ(found, std::vector<std::string>{"found 1"});
    const auto results = Command(*cli, "results 1");
    ASSERT_EQ(results.size(), 1u);
    std::istringstream words(results[0]);
    std::string index, address;
    words >> index >> address;

    EXPECT_TRUE(Command(*cli, "write " + address + " 99999").empty());
    game.Send("show");
    EXPECT_NE(game.ReadLine().find("gold=99999"), std::string::npos);
    // A table saved by the installed copy goes to the user's data folder.
    EXPECT_TRUE(Command(*cli, "table add " + address + " dword gold").empty());
    EXPECT_TRUE(Command(*cli, "table save").empty());
    EXPECT_TRUE(fs::exists(Copy.File("home/data/zarn/gam/zarn-demo-game.gam")));
}

TEST_F(CliThroughHelper, WithoutTheHelperSaysWhatTheUserCanDo)
{
    TInstalledCopy bare(false);
    TTestProcess game(AsNobody({bare.File("zarn-demo-game")}));
    const std::string pid = game.ReadLine().substr(4);
    auto cli = StartCli(bare);
    const auto attached = Command(*cli, "attach " + pid);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0].rfind("error: 无法读取该进程的内存", 0), 0u) << attached[0];
    EXPECT_NE(attached[0].find("setcap cap_sys_ptrace=ep"), std::string::npos) << attached[0];
}

}  // namespace
