// The sweep at start goes through every folder we write to and removes only what killed
// copies left there.
#include "session/Leftovers.h"

#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "session/SearchSession.h"
#include "settings/SettingsStore.h"
#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a save of `target` killed half way leaves: its temporary file, unlocked, named
// after a process that is gone.
std::string KilledSaveOf(const std::string& target)
{
    int report[2];
    if (::pipe(report) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        std::string path;
        if (platform::CreateTemporaryFor(target, 0600, path) >= 0) (void)!::write(report[1], path.data(), path.size());
        ::_exit(0);
    }
    ::close(report[1]);
    char buffer[4096];
    const ssize_t n = ::read(report[0], buffer, sizeof buffer);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
}

void Write(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(platform::WriteFileAtomically(path, text.data(), text.size()));
}

TEST(Leftovers, EveryFolderWeWriteToIsSweptAndNothingElse)
{
    TTempFolder data, config, pictures, elsewhere;
    const char* configWas = std::getenv("XDG_CONFIG_HOME");
    const std::string oldConfig = configWas ? configWas : "";
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    TSettingsStore().WriteString(zarnkeys::Snap, zarnkeys::SavePath, pictures.Path());
    ASSERT_TRUE(platform::MakeFolders(data.File("gam"), 0700));

    const std::vector<std::string> killed{
        KilledSaveOf(data.File("gam/game.gam")), KilledSaveOf(data.File("ZarnGam.idx")),
        KilledSaveOf(SettingsFileName()), KilledSaveOf(pictures.File("shot.jpg"))};
    // A folder we do not write to is not ours to sweep.
    const std::string notSwept = KilledSaveOf(elsewhere.File("s.sav"));
    // Names like the snapshot files' that are not.
    const std::vector<std::string> alike{"zarn0000.sav.bak", "zarn00001.sav", "zarn0000-0.sav", "zarn0000-.sav",
                                         "Zarn0000.sav", "zarn000a.sav", "zarn0000-1.sav~"};
    for (const std::string& name : alike) Write(data.File(name), "user's");
    Write(data.File("zarn0003.sav"), "a task's snapshot");
    Write(data.File("zarn0003-2.sav"), "a copy's snapshot");

    RemoveLeftovers(data.Path());
    for (const std::string& path : killed) EXPECT_FALSE(platform::FileExists(path)) << path;
    EXPECT_TRUE(platform::FileExists(notSwept));
    for (const std::string& name : alike) EXPECT_EQ(platform::FileIdentityOf(data.File(name)).Size, 6) << name;
    EXPECT_EQ(platform::FileIdentityOf(data.File("zarn0003.sav")).Size, 0);
    EXPECT_FALSE(platform::FileExists(data.File("zarn0003-2.sav")));

    if (configWas)
        ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
