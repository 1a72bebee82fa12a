// Modules of a process from its maps: which mappings belong to which file, the offsets
// from a module's first mapping, and "name+offset" text.
#include "memory/ModuleMap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// A program with its zero-initialised globals after its last file mapping, a library
// with a "+" in its name and the same, and mappings that are no module.
const char* const kMaps =
    "555555554000-555555556000 r--p 00000000 08:01 100 /usr/games/ninvaders\n"
    "555555556000-555555558000 r-xp 00002000 08:01 100 /usr/games/ninvaders\n"
    "555555558000-555555559000 r--p 00004000 08:01 100 /usr/games/ninvaders\n"
    "555555559000-55555555a000 rw-p 00005000 08:01 100 /usr/games/ninvaders\n"
    "55555555a000-55555555c000 rw-p 00000000 00:00 0 \n"
    "55555555c000-55555557d000 rw-p 00000000 00:00 0                          [heap]\n"
    "7ffff7d80000-7ffff7da8000 r--p 00000000 08:01 200 /usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30\n"
    "7ffff7da8000-7ffff7f00000 r-xp 00028000 08:01 200 /usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30\n"
    "7ffff7f00000-7ffff7f10000 rw-p 00180000 08:01 200 /usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30\n"
    "7ffff7f10000-7ffff7f20000 rw-p 00000000 00:00 0 \n"
    "7ffff7f30000-7ffff7f40000 rw-p 00000000 00:00 0 \n"
    "7ffff7f40000-7ffff7f41000 rw-s 00000000 00:05 300 /dev/shm/game-ipc\n"
    "7ffff7f50000-7ffff7f52000 rw-s 00000000 00:01 400 /memfd:pulseaudio (deleted)\n"
    "7ffff7f52000-7ffff7f53000 rw-p 00000000 00:00 0 \n"
    "7ffff7f60000-7ffff7f61000 r--p 00000000 08:01 500 /opt/Game Dir/game (deleted)\n"
    "7ffff7f61000-7ffff7f62000 r--p 00000000 00:00 0 \n"
    "7ffffffde000-7ffffffff000 rw-p 00000000 00:00 0                          [stack]\n";

struct LocateCase {
    uint64_t address;
    const char* text;  // "" for no module
};

class ModuleMapLocate : public testing::TestWithParam<LocateCase> {};

// Builds the map from the fixed text, so the results depend on nothing in the running system. An
// address in no module must give an empty text, not a bare number.
TEST_P(ModuleMapLocate, NamesTheModuleAndItsOffset)
{
    const TModuleMap modules(platform::ParseMaps(kMaps));
    EXPECT_EQ(modules.Text(GetParam().address), GetParam().text);
}

// Offsets count from the module's first mapping, across all its later ones: 0x555555559010 -
// 0x555555554000 = 0x5010. An anonymous writable mapping that starts exactly where a module's last
// file mapping ends still belongs to it: 0x7ffff7f10008 - 0x7ffff7d80000 = 0x190008. The mapping
// at 0x7ffff7f30000 comes after a gap, since the one before ends at 0x7ffff7f20000, and so belongs
// to none. The game case also shows that a space in the folder and the " (deleted)" mark stay out
// of the name.
INSTANTIATE_TEST_SUITE_P(
    Maps, ModuleMapLocate,
    testing::Values(LocateCase{0x555555554000, "ninvaders+0"},
                    LocateCase{0x555555559010, "ninvaders+5010"},
                    LocateCase{0x55555555bff8, "ninvaders+7FF8"},  // globals after the file
                    LocateCase{0x55555555c000, ""},                // heap
                    LocateCase{0x555555550000, ""},                // below every mapping
                    LocateCase{0x7ffff7f10008, "libstdc++.so.6.0.30+190008"},
                    LocateCase{0x7ffff7f30000, ""},  // anonymous, not right after a file
                    LocateCase{0x7ffff7f40000, ""},  // shared memory under /dev
                    LocateCase{0x7ffff7f52000, ""},  // after a memfd, which is no module
                    LocateCase{0x7ffff7f60010, "game+10"},
                    LocateCase{0x7ffff7f61000, ""},  // read-only: no globals there
                    LocateCase{0x7ffffffde000, ""}));

// Two modules differ only in case, and the one listed first is the wrong match for "game". This
// separates a true exact search from one that takes the first match ignoring case.
TEST(ModuleMap, ResolvesNamesExactlyFirstThenIgnoringCase)
{
    platform::MapsEntry a{0x1000, 0x2000, "r--p", "/a/Game", true};
    platform::MapsEntry b{0x5000, 0x6000, "r--p", "/b/game", true};
    const TModuleMap modules({a, b});
    uint64_t address = 0;
    // The exact name wins over the earlier "Game": 0x5000 + 0x10 = 0x5010.
    EXPECT_TRUE(modules.Resolve({"game", 0x10}, address));
    EXPECT_EQ(address, 0x5010u);
    EXPECT_TRUE(modules.Resolve({"Game", 0x10}, address));
    EXPECT_EQ(address, 0x1010u);
    // No module is spelled this way, so the first one that matches ignoring case is taken: 0x1000
    // + 0x10 = 0x1010.
    EXPECT_TRUE(modules.Resolve({"GAME", 0x10}, address));
    EXPECT_EQ(address, 0x1010u);
    EXPECT_FALSE(modules.Resolve({"games", 0}, address));
    EXPECT_FALSE(TModuleMap().Resolve({"game", 0}, address));
}

// Locate turns an address into module and offset in one run, and Resolve turns that pair back into
// an address in the next. This round trip is what lets an address be kept while the load base
// changes.
TEST(ModuleMap, AnAddressFoundInOneRunIsFoundAtTheOtherBaseOfTheNext)
{
    const TModuleMap first(platform::ParseMaps(kMaps));
    std::string moved = kMaps;
    // The same program started again, 0x1000000 higher.
    for (size_t at = 0; (at = moved.find("55555555", at)) != std::string::npos; at += 8) moved.replace(at, 8, "55555655");
    const TModuleMap second(platform::ParseMaps(moved));
    TModuleAddress where;
    // The address lies in the anonymous mapping after the file, so the globals there must survive
    // the move too. Its offset is 0x55555555a008 - 0x555555554000 = 0x6008, and the new base
    // 0x555556554000 plus 0x6008 gives 0x55555655a008.
    ASSERT_TRUE(first.Locate(0x55555555a008, where));
    uint64_t address = 0;
    ASSERT_TRUE(second.Resolve(where, address));
    EXPECT_EQ(address, 0x55555655a008u);
}

TEST(ModuleMap, ReadsTheMapsOfThisProcess)
{
    TModuleMap modules;
    ASSERT_TRUE(modules.Load(static_cast<int>(::getpid())));
    // The test program's own code lies in its own module.
    const auto here = reinterpret_cast<uint64_t>(&ModuleAddressText);
    // rfind with position 0 can match only at the start, so this is a test for the prefix. It ties
    // the test to a program file called memory_tests; the offset after the plus varies with the
    // build and is not checked.
    EXPECT_EQ(modules.Text(here).rfind("memory_tests+", 0), 0u) << modules.Text(here);
    // No process has the pid 0, so loading its maps must report failure.
    EXPECT_FALSE(TModuleMap().Load(0));
}

struct ParseCase {
    const char* text;
    bool ok;
    const char* module;
    uint64_t offset;
};

class ModuleAddressParse : public testing::TestWithParam<ParseCase> {};

// Parses the text, then prints the result again. The printed form need not equal the input:
// "ninvaders+1a2b0" comes back as "ninvaders+1A2B0".
TEST_P(ModuleAddressParse, SplitsAtTheLastPlus)
{
    const ParseCase& c = GetParam();
    TModuleAddress where;
    ASSERT_EQ(ParseModuleAddress(c.text, where), c.ok) << c.text;
    // A refused text promises nothing about the contents of where, so only the return value is
    // checked for it.
    if (!c.ok) return;
    EXPECT_EQ(where.Module, c.module);
    EXPECT_EQ(where.Offset, c.offset);
    // The expected text is put together here from the case's own fields: upper-case hex without a
    // prefix or leading zeros. The buffer holds the 16 digits a 64-bit offset can need and the
    // closing zero.
    EXPECT_EQ(ModuleAddressText(where), std::string(c.module) + "+" + [&] {
                  char hex[20];
                  std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(c.offset));
                  return std::string(hex);
              }());
}

// Splitting at the last plus keeps "libstdc++.so.6" whole. The offset is hex with or without "0x"
// or "$", and spaces around either part are dropped. A number with no plus, an empty name and an
// empty offset are refused, and so is the last case, whose 17 hex digits do not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(Texts, ModuleAddressParse,
                         testing::Values(ParseCase{"ninvaders+1A2B0", true, "ninvaders", 0x1A2B0},
                                         ParseCase{"ninvaders+1a2b0", true, "ninvaders", 0x1A2B0},
                                         ParseCase{"libstdc++.so.6+0x10", true, "libstdc++.so.6", 0x10},
                                         ParseCase{"  game + $FF  ", true, "game", 0xFF},
                                         ParseCase{"game+0", true, "game", 0},
                                         ParseCase{"1A2B0", false, "", 0},
                                         ParseCase{"+10", false, "", 0},
                                         ParseCase{"game+", false, "", 0},
                                         ParseCase{"game+xyz", false, "", 0},
                                         ParseCase{"game+12345678901234567", false, "", 0}));

}  // namespace
