// Where the programs read their data and write their files: a program folder of its own
// (the build tree, an unpacked copy), writable or not, and an installed tree (bin/ and
// share/zarn/), with and without ZARN_HOME. The probe is copied into each layout.

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct Layout {
    const char* name;
    const char* exeDir;      // where the probe lies, under the temporary root
    const char* dataDir;     // where skins/ and gam/ are
    bool dataWritable;       // for the user the probe runs as
    bool zarnHome;           // ZARN_HOME names the data folder
    bool userCopy;           // the user already has his own gam/demo.gam
    const char* program;     // expected, relative to the root ("" = the root itself)
    const char* user;        // expected user data folder; "XDG" = $XDG_DATA_HOME/zarn/
    const char* file;        // expected location of gam/demo.gam
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class DataFolders : public testing::TestWithParam<Layout> {};

std::string Field(const std::string& output, const std::string& key)
{
    const size_t at = output.find(key + " ");
    if (at == std::string::npos) return {};
    const size_t start = at + key.size() + 1;
    return output.substr(start, output.find('\n', start) - start);
}

TEST_P(DataFolders, ReadShippedDataAndWriteWhereTheUserMay)
{
    const Layout& l = GetParam();
    const bool root = ::geteuid() == 0;
    if (!l.dataWritable && !root) GTEST_SKIP() << "needs root to run the probe as another user";
    TTempFolder tmp;
    ::chmod(tmp.Path().c_str(), 0755);
    const std::string rootDir = tmp.Path() + "/";
    fs::create_directories(rootDir + l.exeDir);
    fs::create_directories(rootDir + l.dataDir + "skins");
    fs::create_directories(rootDir + l.dataDir + "gam");
    std::ofstream(rootDir + l.dataDir + "gam/DEMO.GAM") << "[Program]\n";
    fs::copy_file(ZARN_FOLDERS_PROBE, rootDir + l.exeDir + "zarn-folders-probe");
    const std::string home = rootDir + "home";
    fs::create_directories(home + "/data/zarn/gam");
    if (l.userCopy) std::ofstream(home + "/data/zarn/gam/demo.gam") << "[Program]\n";

    std::vector<std::string> argv;
    if (root) {
        // As nobody, who may write only the home and, where the case says so, the data.
        ::chown(home.c_str(), 65534, 65534);
        for (const auto& e : fs::recursive_directory_iterator(home)) ::chown(e.path().c_str(), 65534, 65534);
        if (l.dataWritable) ::chown((rootDir + l.dataDir).c_str(), 65534, 65534);
        argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    argv.insert(argv.end(), {"/usr/bin/env", "-i", "HOME=" + home, "XDG_DATA_HOME=" + home + "/data"});
    if (l.zarnHome) argv.push_back("ZARN_HOME=" + rootDir + l.dataDir);
    argv.insert(argv.end(), {rootDir + l.exeDir + "zarn-folders-probe", "gam/demo.gam"});
    TTestProcess probe(argv);
    std::string output;
    for (const std::string& line : probe.ReadLines())
        output += line + "\n";

    auto expand = [&](const std::string& s) {
        return s.rfind("XDG", 0) == 0 ? home + "/data/zarn/" + s.substr(3) : rootDir + s;
    };
    EXPECT_EQ(fs::weakly_canonical(Field(output, "program")), fs::weakly_canonical(rootDir + l.program)) << output;
    EXPECT_EQ(Field(output, "user"), expand(l.user)) << output;
    EXPECT_EQ(fs::weakly_canonical(Field(output, "file")), fs::weakly_canonical(expand(l.file))) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DataFolders,
    testing::Values(
        // The build tree or an unpacked folder: everything side by side, written in place.
        Layout{"OwnFolder", "zarn/", "zarn/", true, false, false, "zarn/", "zarn/", "zarn/gam/DEMO.GAM"},
        // The same folder read-only for the user: files go to the user's data folder.
        Layout{"OwnFolderReadOnly", "zarn/", "zarn/", false, false, false, "zarn/", "XDG", "zarn/gam/DEMO.GAM"},
        Layout{"OwnFolderReadOnlyUserCopy", "zarn/", "zarn/", false, false, true, "zarn/", "XDG", "XDGgam/demo.gam"},
        // Installed: data in share/zarn, always written to the user's folder, even where
        // the share folder could be written.
        Layout{"Installed", "usr/bin/", "usr/share/zarn/", true, false, false, "usr/share/zarn/", "XDG",
               "usr/share/zarn/gam/DEMO.GAM"},
        Layout{"InstalledUserCopy", "usr/bin/", "usr/share/zarn/", false, false, true, "usr/share/zarn/", "XDG",
               "XDGgam/demo.gam"},
        // ZARN_HOME names the folder of its own.
        Layout{"ZarnHome", "bin/", "elsewhere/", true, true, false, "elsewhere/", "elsewhere/",
               "elsewhere/gam/DEMO.GAM"}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// The user data folder holds snapshots of a game's memory: made private, whatever the
// umask, with the folders of tables and pictures in it.
TEST(DataFolders, TheUserDataFolderIsMadePrivate)
{
    TTempFolder tmp;
    const std::string rootDir = tmp.Path() + "/";
    fs::create_directories(rootDir + "usr/bin");
    fs::create_directories(rootDir + "usr/share/zarn/skins");
    fs::copy_file(ZARN_FOLDERS_PROBE, rootDir + "usr/bin/zarn-folders-probe");
    const std::string data = rootDir + "home/data";
    TTestProcess probe({"/bin/sh", "-c", "umask 022; exec \"$@\"", "sh", "/usr/bin/env", "-i",
                        "HOME=" + rootDir + "home", "XDG_DATA_HOME=" + data, rootDir + "usr/bin/zarn-folders-probe"});
    probe.ReadLines();
    EXPECT_EQ(probe.Wait(), 0);
    for (const std::string& folder : {data, data + "/zarn", data + "/zarn/gam"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

}  // namespace
