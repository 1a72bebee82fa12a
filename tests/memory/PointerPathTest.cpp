// Pointer paths: their text, the table file's offset list, following a chain through a
// stream with 4- and 8-byte pointers, the pointer size of a program, and the path file.
#include "memory/PointerPath.h"
#include "memory/PointerPathFile.h"
#include "memory/PointerScanner.h"
#include "platform/ExecutableClass.h"
#include "search/MemoryStream.h"

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

struct TextCase {
    const char* input;
    const char* text;  // as printed again; "" when the input is no path
};

class PathText : public testing::TestWithParam<TextCase> {};

// One table serves both directions: the input is parsed and the path printed in its normal form.
// An empty expected text stands for a refusal, so the first assertion compares the parse result
// with whether that text has a first character.
TEST_P(PathText, ParsesAndPrints)
{
    TPointerPath path;
    const bool parsed = ParsePointerPath(GetParam().input, path);
    ASSERT_EQ(parsed, *GetParam().text != 0) << GetParam().input;
    if (parsed) {
        EXPECT_EQ(PointerPathText(path), GetParam().text);
    }
}

// Each bracket pair is one pointer read, followed by the offset added to what was read. A missing
// offset counts as zero and is printed, so "[12345678]" becomes "[12345678]+0" and the inner pair
// of "[[libstdc++.so.6+0x190008]]+8" gains a "+0". Spaces and "0x" vanish and hex digits become
// upper case, while a space inside a module name stays. A base without brackets is refused, as no
// pointer would be read.
INSTANTIATE_TEST_SUITE_P(
    Texts, PathText,
    testing::Values(TextCase{"[[[heapgame+4010]+20]+130]+30", "[[[heapgame+4010]+20]+130]+30"},
                    TextCase{"[7ffe0010]-18", "[7FFE0010]-18"},
                    TextCase{"[[libstdc++.so.6+0x190008]]+8", "[[libstdc++.so.6+190008]+0]+8"},
                    TextCase{" [ [game+10] + 0x20 ] - 0x8 ", "[[game+10]+20]-8"},
                    TextCase{"[12345678]", "[12345678]+0"},
                    TextCase{"[Game Dir.exe+10]+4", "[Game Dir.exe+10]+4"},
                    TextCase{"heapgame+4010", ""},     // no link
                    TextCase{"[heapgame+4010", ""},    // unclosed
                    TextCase{"[[game+10]+4", ""},      // one bracket short
                    TextCase{"[game+10]+4]+8", ""},    // one too many
                    TextCase{"[zz]+4", ""},            // no base
                    TextCase{"[game+10]+4g", ""},      // no offset
                    TextCase{"[game+10]*4", ""}));

// The items are signed hex, so "-18" is -0x18, that is -24. Spaces after a comma are accepted but
// not printed again.
TEST(PointerOffsets, ListRoundTripsAndRefusesBadItems)
{
    std::vector<int64_t> offsets;
    ASSERT_TRUE(ParsePointerOffsets("4010, 20,-18", offsets));
    EXPECT_EQ(offsets, (std::vector<int64_t>{0x4010, 0x20, -0x18}));
    EXPECT_EQ(PointerOffsetsText(offsets), "4010,20,-18");
    for (const char* bad : {"", "4010,,20", "x", "20,"}) EXPECT_FALSE(ParsePointerOffsets(bad, offsets)) << bad;
    // The four refused lists must leave the three offsets of the first parse in place, even
    // "4010,,20", which starts with a good item.
    EXPECT_EQ(offsets.size(), 3u);
}

// A memory stream whose positions are the addresses: a chain 10 -> 100 -> 200 (+8).
TMemoryStream ChainStream(int pointerSize, uint64_t secondLink)
{
    TMemoryStream stream;
    stream.SetSize(0x400);
    // Copies only the low bytes of the value, as many as the pointer size; this relies on a
    // little-endian machine.
    const auto put = [&](uint64_t at, uint64_t value) { std::memcpy(stream.Memory() + at, &value, static_cast<size_t>(pointerSize)); };
    put(0x10, 0x100);
    // The first link holds 0x100 and the path adds 0x20, so the second pointer is read at 0x120.
    put(0x120, secondLink);
    return stream;
}

struct FollowCase {
    int pointerSize;
    uint64_t secondLink;
    bool resolves;
};

class FollowPath : public testing::TestWithParam<FollowCase> {};

// Follows the chain 0x10 -> 0x100, + 0x20 = 0x120 -> secondLink, + 8. With a second link of 0x200
// the result is 0x208.
TEST_P(FollowPath, ReadsEachLinkWithThePointerSize)
{
    const FollowCase c = GetParam();
    const TMemoryStream stream = ChainStream(c.pointerSize, c.secondLink);
    // A value that none of the chains gives, so the last check can tell that a failed walk leaves
    // the caller's address untouched.
    uint64_t address = 0xDEAD;
    EXPECT_EQ(FollowPointerPath(stream, 0x10, {0x20, 0x8}, c.pointerSize, address), c.resolves);
    EXPECT_EQ(address, c.resolves ? c.secondLink + 8 : 0xDEAD);
}

// In the case with 0x10000 the result 0x10008 lies outside the 0x400 bytes of the stream. It still
// resolves, because the last offset is only added and the address it gives is not read.
INSTANTIATE_TEST_SUITE_P(Chains, FollowPath,
                         testing::Values(FollowCase{8, 0x200, true}, FollowCase{4, 0x200, true},
                                         FollowCase{8, 0, false},        // a null link
                                         FollowCase{8, 0x10000, true},   // the end need not be readable
                                         FollowCase{4, 0, false}));

TEST(FollowChain, AnUnreadableLinkLeavesThePathUnresolved)
{
    // The second link points outside the stream: the pointer there cannot be read.
    const TMemoryStream stream = ChainStream(8, 0x10000);
    uint64_t address = 0;
    // The same chain with one more offset: now 0x10008 is no longer the end but a place to read a
    // pointer from, and the walk fails there.
    EXPECT_FALSE(FollowPointerPath(stream, 0x10, {0x20, 0x8, 0x0}, 8, address));
    TPointerPath plain;
    ASSERT_TRUE(ParsePointerPath("[10]+20", plain));
    // A base given as a plain number needs no module, so the empty map is enough: the pointer at
    // 0x10 is 0x100, and 0x100 + 0x20 = 0x120.
    EXPECT_TRUE(ResolvePointerPath(plain, TModuleMap(), stream, 8, address));
    EXPECT_EQ(address, 0x120u);
    TPointerPath missing;
    ASSERT_TRUE(ParsePointerPath("[nomodule+10]+20", missing));
    // A module that is not loaded fails the path before any pointer is read, since there is no
    // base to start from.
    EXPECT_FALSE(ResolvePointerPath(missing, TModuleMap(), stream, 8, address));
}

// The smallest headers that tell PE32 and PE32+ apart.
std::string WritePe(const TTempFolder& folder, const char* name, uint16_t magic)
{
    std::vector<uint8_t> bytes(0x200);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The field at 0x3C gives the file position of the PE signature. Its other three bytes are
    // zero already, so one byte is enough for 0x80.
    bytes[0x3C] = 0x80;
    std::memcpy(&bytes[0x80], "PE\0\0", 4);
    // The magic number opens the optional header, which follows the 4 bytes of signature and the
    // 20 bytes of file header: 4 + 20 = 24.
    std::memcpy(&bytes[0x80 + 24], &magic, 2);
    const std::string path = folder.File(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
}

// A file answers 8 or 4, or 0 when it is no program, is missing, or has a magic number that is
// neither PE32 nor PE32+. The running games are checked last, as the 32-bit one may not start and
// the skip then ends the test with the other checks done.
TEST(PointerSize, ComesFromTheElfClassOrThePeHeader)
{
    const std::string dir = ZARN_PROGRAM_DIR;
    EXPECT_EQ(platform::PointerSizeOfFile(dir + "/zarn-heap-game"), 8);
    EXPECT_EQ(platform::PointerSizeOfFile(dir + "/zarn-heap-game32"), 4);
    TTempFolder folder;
    EXPECT_EQ(platform::PointerSizeOfFile(WritePe(folder, "game32.exe", 0x10B)), 4);
    EXPECT_EQ(platform::PointerSizeOfFile(WritePe(folder, "game64.exe", 0x20B)), 8);
    EXPECT_EQ(platform::PointerSizeOfFile(WritePe(folder, "rom.exe", 0x107)), 0);
    std::ofstream(folder.File("text")) << "not a program at all, but long enough to have a header's length of bytes";
    EXPECT_EQ(platform::PointerSizeOfFile(folder.File("text")), 0);
    EXPECT_EQ(platform::PointerSizeOfFile(folder.File("missing")), 0);

    THeapGame game64(false);
    ASSERT_TRUE(game64.Started());
    EXPECT_EQ(platform::ProcessPointerSize(game64.Pid()), 8);
    THeapGame game32(true);
    if (!game32.Started()) GTEST_SKIP() << "this kernel does not run 32-bit programs";
    EXPECT_EQ(platform::ProcessPointerSize(game32.Pid()), 4);
}

// One path has a module base and a negative offset, the other a plain address, so both kinds of
// base and both signs pass through the file.
TEST(PointerPathFile, SavesAndLoadsThePaths)
{
    TTempFolder folder;
    std::vector<TPointerPath> paths(2);
    ASSERT_TRUE(ParsePointerPath("[[[heapgame+4010]+20]+130]-30", paths[0]));
    ASSERT_TRUE(ParsePointerPath("[7FFE0010]+18", paths[1]));
    std::string error;
    ASSERT_TRUE(SavePointerPaths(folder.File("game.ptr"), paths, error)) << error;
    std::vector<TPointerPath> loaded;
    ASSERT_TRUE(LoadPointerPaths(folder.File("game.ptr"), loaded, error)) << error;
    EXPECT_EQ(loaded, paths);

    std::ofstream(folder.File("bad.ptr")) << "# comment\n\n[game+10]+4\r\nrubbish\n";
    EXPECT_FALSE(LoadPointerPaths(folder.File("bad.ptr"), loaded, error));
    EXPECT_EQ(error, "line 4: not a pointer path");
    EXPECT_EQ(loaded, paths);
    EXPECT_FALSE(LoadPointerPaths(folder.File("missing.ptr"), loaded, error));
    EXPECT_FALSE(error.empty());
}

TEST(PointerPathFile, IsNamedAfterTheProgram)
{
    // A Unix path and a Windows path with backslashes must both give a ".ptr" name that lies in a
    // folder.
    for (const char* exe : {"/usr/games/heapgame", "C:\\Games\\HeapGame.exe"}) {
        const std::string name = PointerPathFileName(exe);
        EXPECT_EQ(name.substr(name.size() - 4), ".ptr") << exe;
        EXPECT_NE(name.find("gam/"), std::string::npos) << name;
    }
}

struct ModuleCase {
    const char* path;
    bool system;
};

class SystemModule : public testing::TestWithParam<ModuleCase> {};

// Decides which modules the pointer scan leaves out as bases unless it is told to include them.
TEST_P(SystemModule, LeavesOutTheRuntimeAndWine)
{
    EXPECT_EQ(IsSystemModule(GetParam().path), GetParam().system) << GetParam().path;
}

// The negative cases mark the limits of the rule. "winequest" begins with "wine" but is a game,
// and a game under ".wine/drive_c/Games" counts as the user's program although the folder belongs
// to Wine. Of the files in the drive, only the one under "windows" is a system module.
INSTANTIATE_TEST_SUITE_P(
    Paths, SystemModule,
    testing::Values(ModuleCase{"/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", true},
                    ModuleCase{"/usr/lib/x86_64-linux-gnu/libc.so.6", true},
                    ModuleCase{"/usr/lib/i386-linux-gnu/libm.so.6", true},
                    ModuleCase{"/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.33", true},
                    ModuleCase{"/usr/lib/x86_64-linux-gnu/libgcc_s.so.1", true},
                    ModuleCase{"/usr/lib/x86_64-linux-gnu/libpthread.so.0", true},
                    ModuleCase{"/usr/lib/wine/wine64-preloader", true},
                    ModuleCase{"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/kernel32.dll", true},
                    ModuleCase{"/home/p/.wine/drive_c/windows/system32/user32.dll", true},
                    ModuleCase{"/usr/games/heapgame", false},
                    ModuleCase{"/usr/games/winequest", false},
                    ModuleCase{"/opt/game/libengine.so", false},
                    ModuleCase{"/home/p/.wine/drive_c/Games/game.exe", false},
                    ModuleCase{"/home/p/.wine/drive_c/Games/libcurl.dll", false}));

}  // namespace
