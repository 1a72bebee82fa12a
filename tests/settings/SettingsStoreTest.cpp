// The settings store: typed reads with their defaults, and several stores on one file.
#include "settings/SettingsStore.h"

#include "support/TestProcess.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Exercises TSettingsStore on a file in a temporary folder, either by putting text there directly
// and reading it through the store, or by writing through one store and reading through another.
// The file lies several folders deep and constructing a store makes those folders, so a store has
// to exist before WriteFile can succeed. That order also means the store must pick up content that
// appeared after it was made. The last test leaves the fixture aside and checks how the file name
// follows the environment.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Folder.empty()); }

    void WriteFile(const std::string& text)
    {
        std::ofstream(File, std::ios::binary) << text;
    }

    TTempFolder Temp;
    const std::string Folder = Temp.Path();
    const std::string File = Temp.File("!vexa/zarn/3.0/settings.ini");
};

struct ReadCase {
    const char* name;
    // This text follows a "[modify]" line, so a case can also close that section and open another
    // one.
    const char* stored;  // the file's "modify" lines; nullptr: no file at all
    int32_t lockInterval;
    bool saveLocked;
};

class SettingsReadTest : public SettingsStoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsReadTest, TypedReadsFallBackToTheirDefaults)
{
    const ReadCase& c = GetParam();
    TSettingsStore store(File);  // creates the folder
    if (c.stored) WriteFile(std::string("[modify]\r\n") + c.stored);
    EXPECT_EQ(store.ReadInteger(zarnkeys::Modify, zarnkeys::LockInterval, zarnkeys::LockIntervalDefault), c.lockInterval);
    EXPECT_EQ(store.ReadBool(zarnkeys::Modify, zarnkeys::SaveLocked, zarnkeys::SaveLockedDefault), c.saveLocked);
    // Keys never written read as their defaults whatever else the file holds.
    EXPECT_EQ(store.ReadInteger(zarnkeys::Modify, zarnkeys::MaxResults, zarnkeys::MaxResultsDefault), 0);  // no limit
    // The stored cases never name this key or its section together, so the default has to come
    // through unchanged.
    EXPECT_EQ(store.ReadString(zarnkeys::Snap, zarnkeys::SaveFormat, zarnkeys::SaveFormatDefault), "JPEG");
    EXPECT_FALSE(store.ReadBool(zarnkeys::Guide, zarnkeys::CheckUpdate, zarnkeys::CheckUpdateDefault));
    // Reads never write.
    EXPECT_EQ(platform::FileExists(File), c.stored != nullptr);
}

// "yes" and an empty value are no integers and give the defaults, while -7 counts as true because
// it is not zero. The last case puts Lock Interval=5 under [snap], where a read of the modify
// section must not find it.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsReadTest,
    ::testing::Values(ReadCase{"MissingFile", nullptr, 100, false},
                      ReadCase{"Numbers", "Lock Interval=250\r\nSave Locked=1\r\n", 250, true},
                      ReadCase{"NotANumber", "Lock Interval=abc\r\nSave Locked=yes\r\n", 100, false},
                      ReadCase{"FalseIsZero", "Lock Interval=\r\nSave Locked=0\r\n", 100, false},
                      ReadCase{"AnyOtherIntegerIsTrue", "Save Locked=-7\r\n", 100, true},
                      ReadCase{"OtherSectionOnly", "\r\n[snap]\r\nLock Interval=5\r\n", 100, false}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsStoreTest, SearchSettingsReadAsTheSearcherTakesThem)
{
    // A negative limit must not become a huge unsigned one, nor a huge step a scan that
    // allocates for positions it never tests.
    const struct {
        // A limit of -3 or "lots" reads as 0, which is no limit. Steps 1 and 2 are taken as
        // stored, while 0 and 4096 fall back to AlignStepDefault.
        const char* stored;
        uint32_t maxResults;
        int32_t alignStep;
    } cases[] = {
        {"", 0, zarnkeys::AlignStepDefault},
        {"Max Results=5000\r\nAlign Step=2\r\n", 5000, 2},
        {"Max Results=0\r\nAlign Step=1\r\n", 0, 1},
        {"Max Results=-3\r\nAlign Step=0\r\n", 0, zarnkeys::AlignStepDefault},
        {"Max Results=lots\r\nAlign Step=4096\r\n", 0, zarnkeys::AlignStepDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        TSettingsStore store(File);  // creates the folder; reads the file as written below
        WriteFile(std::string("[modify]\r\n") + c.stored);
        EXPECT_EQ(store.ReadMaxResults(), c.maxResults);
        EXPECT_EQ(store.ReadAlignStep(), c.alignStep);
    }
}

TEST_F(SettingsStoreTest, StoresOnOneFileSeeEachOthersWrites)
{
    TSettingsStore setupPage(File);
    TSettingsStore mainWindow(File);
    // Reading before the other store writes makes a stale view show up: the same call must give 40
    // after the write.
    EXPECT_EQ(mainWindow.ReadInteger(zarnkeys::Modify, zarnkeys::LockInterval, 100), 100);
    setupPage.WriteInteger(zarnkeys::Modify, zarnkeys::LockInterval, 40);
    setupPage.WriteBool(zarnkeys::Modify, zarnkeys::SaveLocked, true);
    EXPECT_EQ(mainWindow.ReadInteger(zarnkeys::Modify, zarnkeys::LockInterval, 100), 40);
    EXPECT_TRUE(mainWindow.ReadBool(zarnkeys::Modify, zarnkeys::SaveLocked, false));
    // Both writes belong to one update, and the other store finds both of them once it has ended.
    mainWindow.Update([&] {
        mainWindow.WriteBool(zarnkeys::Modify, zarnkeys::SaveLocked, false);
        mainWindow.WriteString(zarnkeys::Snap, zarnkeys::SavePath, "/tmp/金币存档/");
    });
    EXPECT_FALSE(setupPage.ReadBool(zarnkeys::Modify, zarnkeys::SaveLocked, true));
    EXPECT_EQ(setupPage.ReadString(zarnkeys::Snap, zarnkeys::SavePath, ""), "/tmp/金币存档/");
    // Booleans are stored as "1" / "0".
    std::ifstream in(File, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Save Locked=0"), std::string::npos);
}

// A settings file edited by hand in UTF-8 names the folder the user typed, and a write of
// another key leaves that line as it was.
TEST_F(SettingsStoreTest, HandEditedUtf8SavePathNamesItsFolder)
{
    TSettingsStore store(File);
    const std::string saved = "[snap]\nSave Path=/home/anna/Изображения/Café/\n\n[modify]\nLock Interval=100\n";
    WriteFile(saved);
    EXPECT_EQ(store.ReadString(zarnkeys::Snap, zarnkeys::SavePath, ""), "/home/anna/Изображения/Café/");
    store.WriteInteger(zarnkeys::Modify, zarnkeys::LockInterval, 250);
    std::ifstream in(File, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[snap]\nSave Path=/home/anna/Изображения/Café/\n\n[modify]\nLock Interval=250\n");
}

TEST_F(SettingsStoreTest, AFileThatCannotBeWrittenRaisesTheKeyError)
{
    // A plain file where the settings folder should be: no folder can be made there.
    std::ofstream(Folder + "/blocked") << "x";
    // Constructing a store does not raise even though its folder cannot be made, and reads then
    // give their defaults. The error comes with the first write.
    TSettingsStore store(Folder + "/blocked/settings.ini");
    EXPECT_EQ(store.ReadInteger(zarnkeys::Modify, zarnkeys::LockInterval, 100), 100);
    try {
        store.WriteInteger(zarnkeys::Modify, zarnkeys::LockInterval, 50);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        // rfind from position 0 can match only at the very start, so this tests the prefix and
        // leaves the rest of the message open.
        EXPECT_EQ(e.Message().rfind("Failed to create key ", 0), 0u) << e.Message();
    }
}

TEST(SettingsFileName, FollowsXdgConfigHome)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The text is copied before the variable is set, since setenv may invalidate the pointer from
    // getenv. After that, old only tells whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-test/", 1);
    // The trailing slash of the variable must not be doubled. EXPECT lets the test go on after a
    // mismatch, so the variable is restored either way.
    EXPECT_EQ(SettingsFileName(), "/tmp/cfg-test/!vexa/zarn/3.0/settings.ini");
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
