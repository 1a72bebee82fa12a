// The memory helper as installed (cap_sys_ptrace file capability, root:GROUP 0750), run as
// unprivileged users through setpriv: for a member of its group it opens a dumpable
// process of the caller's own user and refuses everything else; zarn-cli uses it when its
// own access is refused. Others may not run it and are told how to join the group; in a
// user namespace or sandbox it says that it cannot work there. Needs root.

#include "support/TestProcess.h"
#include "platform/MemoryHelper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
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

// The group the copies of the helper belong to, as zarn does installed: one that exists on
// every Debian system and that nobody is not a member of.
const std::string kHelperGroup = "games";

std::vector<std::string> As(const std::string& user, const std::string& group, std::vector<std::string> argv,
                            const std::string& groups = "")
{
    std::vector<std::string> setpriv{"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + group};
    setpriv.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
    argv.insert(argv.begin(), setpriv.begin(), setpriv.end());
    return argv;
}
// nobody outside the helper's group, and nobody as its member.
std::vector<std::string> AsNobody(std::vector<std::string> argv) { return As("nobody", "nogroup", std::move(argv)); }
std::vector<std::string> AsMember(std::vector<std::string> argv)
{
    return As("nobody", "nogroup", std::move(argv), kHelperGroup);
}

// A folder that other users may enter, holding copies of the programs: the helper as the
// package installs it (its group's, mode 0750, with its capability), or no helper at all.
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
            const std::string helper = FDir.File("zarn-mem-helper");
            fs::copy_file(kProgramDir + "/zarn-mem-helper", helper);
            const group* g = ::getgrnam(kHelperGroup.c_str());
            // The capability last: a change of owner drops it.
            FCapable = g && ::chown(helper.c_str(), 0, g->gr_gid) == 0 && ::chmod(helper.c_str(), 0750) == 0 &&
                       RunCommand({"/usr/sbin/setcap", "cap_sys_ptrace=ep", helper}).Status == 0;
        }
        // A home of nobody's own for the programs' files.
        fs::create_directory(FDir.File("home"));
        EXPECT_EQ(::chown(FDir.File("home").c_str(), 65534, 65534), 0);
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
        ASSERT_TRUE(Copy.Capable()) << "the helper's copy could not be given group " << kHelperGroup << " and setcap";
    }
    std::string Answer(TMemoryGrant code) { return "answer " + std::to_string(static_cast<unsigned>(code)) + "\n"; }

    TInstalledCopy Copy{true};
};

TEST_F(MemoryHelper, OpensAProcessOfTheCallersOwnUser)
{
    TTarget target(Copy, AsNobody({}));
    const std::string address = target.Plant("1122334455667788");
    const TRun run = RunCommand(AsMember({Copy.File("zarn-helper-probe"), std::to_string(target.Pid()), address}));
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
    const TRun run = RunCommand(AsMember({Copy.File("zarn-helper-probe"), std::to_string(pid), "0"}));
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
        const TRun run = RunCommand(AsMember(argv));
        EXPECT_NE(run.Out.find("用法"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(Answer(TMemoryGrant::BadArgument)), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("status 2"), std::string::npos) << run.Out;
    }
}

// Started any other way than over a socket of the caller's user, it does nothing.
TEST_F(MemoryHelper, RefusesACallerWithoutItsSocket)
{
    TTarget target(Copy, AsNobody({}));
    const TRun run = RunCommand(AsMember({Copy.File("zarn-mem-helper"), std::to_string(target.Pid())}));
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Out.find("只能由 ZARNIII 或 zarn-cli 启动"), std::string::npos) << run.Out;
}

// A user namespace and a sandbox (no_new_privs): the capability cannot reach the game, and
// the helper says that instead of asking for a capability it was given.
TEST_F(MemoryHelper, SaysSoWhereItCannotWork)
{
    TTarget target(Copy, AsNobody({}));
    const std::string pid = std::to_string(target.Pid());
    for (const std::vector<std::string>& confine :
         {std::vector<std::string>{"/usr/bin/unshare", "--user", "--map-root-user"},
          std::vector<std::string>{"/usr/bin/setpriv", "--no-new-privs"}}) {
        std::vector<std::string> argv = confine;
        argv.insert(argv.end(), {Copy.File("zarn-helper-probe"), "--raw", pid});
        const TRun run = RunCommand(AsMember(argv));
        EXPECT_NE(run.Out.find(Answer(TMemoryGrant::Confined)), std::string::npos) << confine[0] << ": " << run.Out;
        EXPECT_NE(run.Out.find("用户命名空间或沙箱"), std::string::npos) << confine[0] << ": " << run.Out;
        EXPECT_EQ(run.Out.find("setcap"), std::string::npos) << confine[0] << ": " << run.Out;
    }
}

// The demo game's gold found and changed by zarn-cli running as nobody whose own access
// is refused (the test switch), through the helper of the group nobody is in; outside
// the group, or without the helper, the refusal is reported with what the user can do.
class CliThroughHelper : public MemoryHelper {
protected:
    using TRunAs = std::vector<std::string> (*)(std::vector<std::string>);
    std::unique_ptr<TTestProcess> StartCli(const TInstalledCopy& copy, TRunAs runAs = AsMember,
                                           std::vector<std::string> confine = {})
    {
        const std::string home = copy.File("home");
        confine.insert(confine.end(), {"/usr/bin/env", "-i", "HOME=" + home, "XDG_DATA_HOME=" + home + "/data",
                                       "XDG_CONFIG_HOME=" + home + "/config", "ZARN_TEST_REFUSE_DIRECT_MEMORY=1",
                                       copy.File("zarn-cli")});
        return std::make_unique<TTestProcess>(runAs(std::move(confine)));
    }
    // The one line zarn-cli answers attaching to the demo game.
    std::string AttachAnswer(const TInstalledCopy& copy, TRunAs runAs, std::vector<std::string> confine = {})
    {
        TTestProcess game(AsNobody({copy.File("zarn-demo-game")}));
        const std::string pid = game.ReadLine().substr(4);
        auto cli = StartCli(copy, runAs, std::move(confine));
        const auto attached = Command(*cli, "attach " + pid);
        return attached.size() == 1 ? attached[0] : "<" + std::to_string(attached.size()) + " lines>";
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

TEST_F(CliThroughHelper, RefusalsSayWhatTheUserCanDo)
{
    struct TCase {
        const char* Name;
        bool WithHelper;
        TRunAs RunAs;
        std::vector<std::string> Confine;
        std::string Says;
    };
    const std::string join = "sudo usermod -aG " + kHelperGroup + " $USER";
    for (const TCase& c : {TCase{"outside the group", true, AsNobody, {}, kHelperGroup + " 组的成员使用。请执行 " + join},
                           TCase{"in a sandbox", true, AsMember, {"/usr/bin/setpriv", "--no-new-privs"}, "沙箱"},
                           TCase{"no helper", false, AsMember, {}, "请安装 zarn 软件包"}}) {
        const TInstalledCopy bare(false);
        const std::string answer = AttachAnswer(c.WithHelper ? Copy : bare, c.RunAs, c.Confine);
        EXPECT_EQ(answer.rfind("error: 无法读取该进程的内存", 0), 0u) << c.Name << ": " << answer;
        EXPECT_NE(answer.find(c.Says), std::string::npos) << c.Name << ": " << answer;
    }
}

}  // namespace
