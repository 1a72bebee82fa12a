/*
 * Checks how process ids are translated between pid namespaces, first on fixed data and then
 * against the running kernel. The table-driven tests feed status text to the parser and made-up
 * process tables to the claim check, so their container cases need no container. The live tests
 * read the ids of this process and of a contained child, and skip themselves where the kernel or
 * the machine cannot provide them. An id list runs from the outermost namespace to the innermost:
 * its front is the id seen from here, its back the one the process knows itself by.
 */
#include "platform/PidNamespace.h"

#include "support/ContainedProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

using platform::TNamespacePids;

namespace {

// Name becomes part of the generated test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct ParseCase {
    const char* Name;
    const char* Status;
    std::vector<uint32_t> Ids;
};
// GoogleTest finds this by argument-dependent lookup; without it a failure would dump the struct's
// raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.Name; }

class NamespacePidsLine : public testing::TestWithParam<ParseCase> {};

TEST_P(NamespacePidsLine, ParsesOutermostFirst) {
    EXPECT_EQ(platform::ParseNamespacePids(GetParam().Status), GetParam().Ids);
}

// One bad number voids the whole line: "12x" followed by a good 1 gives an empty list, not {1}.
// The label must match in full, so NSpgid does not pass for NSpid.
INSTANTIATE_TEST_SUITE_P(
    Lines, NamespacePidsLine,
    testing::Values(ParseCase{"OurNamespace", "Name:\tsleep\nPid:\t812\nNSpid:\t812\nNSpgid:\t812\n", {812}},
                    ParseCase{"Container", "Name:\thunter.exe\nNSpid:\t2275\t1\nNSsid:\t2275\t1\n", {2275, 1}},
                    ParseCase{"TwoLevels", "NSpid:\t4100\t37\t2\n", {4100, 37, 2}},
                    ParseCase{"LastLineWithoutNewline", "Pid:\t5\nNSpid:\t5", {5}},
                    ParseCase{"OldKernelHasNone", "Name:\tsleep\nPid:\t812\n", {}},
                    ParseCase{"Garbage", "NSpid:\t12x\t1\n", {}},
                    ParseCase{"NotTheNSpgidLine", "NSpgid:\t7\t1\n", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.Name); });

struct ClaimCase {
    const char* Name;
    uint32_t Claimed;
    std::vector<TNamespacePids> Processes;
    uint32_t Expected;
};
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.Name; }

class ClaimedPid : public testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimedPid, IsTakenOnlyWhenOneProcessKnowsItselfByIt) {
    EXPECT_EQ(platform::ConfirmClaimedPid(GetParam().Claimed, GetParam().Processes), GetParam().Expected);
}

// The claim is compared with the last id of each list. Claim 37 against {1}, {812} and {2275, 37}
// fits only the third, and the answer is its outer id 2275. Two fits give 0, just as none does.
INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimedPid,
    testing::Values(
        ClaimCase{"OurProcess", 812, {{1, {1}}, {812, {812}}, {2275, {2275, 1}}}, 812},
        ClaimCase{"ContainerProcessAlone", 37, {{1, {1}}, {812, {812}}, {2275, {2275, 37}}}, 2275},
        ClaimCase{"NestedContainer", 2, {{1, {1}}, {4100, {4100, 37, 2}}}, 4100},
        // The machine's process 1 and a container's: which one made the window cannot be told.
        ClaimCase{"MachineAndContainerShareTheId", 1, {{1, {1}}, {2275, {2275, 1}}}, 0},
        ClaimCase{"TwoContainersShareTheId", 5, {{900, {900, 5}}, {950, {950, 5}}}, 0},
        // An outer id that equals the claim is not the process's own id.
        ClaimCase{"OnlyAsAnOuterId", 2275, {{1, {1}}, {2275, {2275, 1}}}, 0},
        ClaimCase{"NoSuchProcess", 4242, {{1, {1}}, {812, {812}}}, 0},
        ClaimCase{"NoClaim", 0, {{1, {1}}}, 0}),
    [](const testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.Name); });

TEST(PidNamespace, ThisProcessLivesInOurNamespace) {
    const std::vector<uint32_t> ids = platform::ReadNamespacePids(static_cast<uint32_t>(getpid()));
    if (ids.empty()) GTEST_SKIP() << "the kernel has no NSpid line";
    EXPECT_EQ(ids.front(), static_cast<uint32_t>(getpid()));
    // Zero means that the process has no inner id beside the one seen from here.
    EXPECT_EQ(platform::InnerProcessId(static_cast<uint32_t>(getpid())), 0u);
    // This id lies far above the largest pid Linux hands out, so it stands for a process that
    // cannot exist; the result is an empty list.
    EXPECT_TRUE(platform::ReadNamespacePids(0x7FFFFFF0u).empty());
}

// The first process of a pid namespace of its own knows itself as 1.
TEST(PidNamespace, AProcessInAContainerHasItsInnerId) {
    const TContainedProcess game;
    if (!game.Started()) GTEST_SKIP() << "no pid namespace: " << game.Reason();
    const auto host = static_cast<uint32_t>(game.HostPid());
    const std::vector<uint32_t> ids = platform::ReadNamespacePids(host);
    EXPECT_EQ(ids, (std::vector<uint32_t>{host, 1}));
    EXPECT_EQ(platform::InnerProcessId(host), 1u);
    bool listed = false;
    // Comparing the ids as well as the pid shows that the scan of all processes and the single
    // read agree.
    for (const TNamespacePids& p : platform::ReadAllNamespacePids())
        listed = listed || (p.ProcessID == host && p.Ids == ids);
    EXPECT_TRUE(listed);
}

}  // namespace
