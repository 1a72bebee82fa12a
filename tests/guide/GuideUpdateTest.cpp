// The guide update against a local HTTP server: what is fetched, what is installed, and
// what a failure, a dead server or a cancel leave behind.

#include "guide/GuideFiles.h"
#include "guide/GuideUpdate.h"
#include "guide/GuideTestFiles.h"
#include "guide/TestHttpServer.h"
#include "platform/TempFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Lists a single page, OLD.TXT. Whatever else a served index names counts as new in the tests that
// keep this index.
const char* const InstalledIndex = "[OLD.TXT]\r\n旧游戏\r\n 第一关\r\n";

// Each test gets its own folder and server. A test serves files under "/gam", runs an updater, and
// then compares the result, the request log and the files on disk. Because a run may fail halfway,
// the checks look at the whole folder and not just at the files expected to change.
class GuideUpdate : public testing::Test {
protected:
    void SetUp() override
    {
        folder.Write("gam/ZarnGam.idx", InstalledIndex);
        folder.Write("gam/OLD.TXT", "{\\p\\s第一关\r\n}\r\n");
    }
    TGuideUpdater Updater(const std::string& base = "/gam") const
    {
        // A fresh updater for each call, so no failed names or cancel flag carry over when a test
        // runs twice. The folder and the server do carry over.
        return TGuideUpdater(folder.Path(), QString::fromStdString(server.Url(base)));
    }
    void Serve(const std::string& name, const std::string& utf8) { server.SetFile("/gam/" + name, platform::EncodeGB18030(utf8)); }
    // Files that a run may have added: none but what the test expects.
    [[nodiscard]] QStringList Added() const
    {
        // Paths are relative to the temporary root, one level above the program folder, so a file
        // written outside "zarn/" shows up here as well. A file that has gone missing does not;
        // InstalledUnchanged covers the index.
        QStringList now = folder.Files();
        for (const QString& f : before) now.removeAll(f);
        return now;
    }
    [[nodiscard]] bool InstalledUnchanged() const
    {
        // Reads the index under this exact spelling, so it cannot serve a test that renames the
        // file.
        return folder.Read("gam/ZarnGam.idx") == platform::EncodeGB18030(InstalledIndex);
    }

    TGuideFolder folder;
    TTestHttpServer server;
    // Must list exactly what SetUp writes. A file added there and not here would be reported as
    // added by the run.
    QStringList before = QStringList{"zarn/gam/OLD.TXT", "zarn/gam/ZarnGam.idx"};
};

TEST_F(GuideUpdate, FetchesEveryNewFileAndInstallsIndex)
{
    // old.txt matches the installed OLD.TXT without regard to case, which leaves two new pages.
    // Their names are trimmed and put in upper case before they are requested and stored.
    const std::string index = "[old.txt]\r\n旧游戏\r\n[new1.txt]\r\n新游戏\r\n[ New2.Txt ]\r\n 第二关\r\n";
    Serve("ZarnGam.idx", index);
    Serve("NEW1.TXT", "{\\p\\s新游戏\r\n");
    Serve("NEW2.TXT", "{\\p\\s第二关\r\n");
    std::vector<std::string> progress;
    // The mask belongs to the whole process, so it is put back at the end. New files start from
    // 0666, and taking away 027 leaves the 0640 checked below. A temporary file created for its
    // owner alone and merely renamed would fail that check.
    const mode_t umaskWas = ::umask(027);
    // The base address ends in a slash here and has none in the other tests. The request log shows
    // that no double slash results.
    TGuideUpdater updater = Updater("/gam/");
    updater.OnProgress = [&](int file, int count, const QString& name) {
        progress.push_back(std::to_string(file) + "/" + std::to_string(count) + " " + name.toStdString());
    };
    EXPECT_EQ(updater.Run(), TGuideUpdateResult::Updated);
    // The index is reported as 0 of 0, because the number of pages is known only after it has been
    // read. Pages then count from 1.
    EXPECT_EQ(progress, (std::vector<std::string>{"0/0 ZarnGam.idx", "1/2 NEW1.TXT", "2/2 NEW2.TXT"}));
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/gam/ZarnGam.idx", "/gam/NEW1.TXT", "/gam/NEW2.TXT"}));
    // A successful run leaves the index twice: the downloaded copy in the program folder and the
    // installed one in "gam".
    EXPECT_EQ(folder.Read("gam/ZarnGam.idx"), platform::EncodeGB18030(index));
    EXPECT_EQ(folder.Read("ZarnGam.idx"), platform::EncodeGB18030(index));
    EXPECT_EQ(folder.Read("gam/NEW2.TXT"), platform::EncodeGB18030("{\\p\\s第二关\r\n"));
    EXPECT_EQ(Added().join(u',').toStdString(), "zarn/ZarnGam.idx,zarn/gam/NEW1.TXT,zarn/gam/NEW2.TXT");
    // Created as the umask allows, like the shipped files.
    for (const char* file : {"ZarnGam.idx", "gam/NEW1.TXT", "gam/NEW2.TXT"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.Std(file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << file;
    }
    ::umask(umaskWas);
}

TEST_F(GuideUpdate, NamesDifferingOnlyInCaseAreNoUpdate)
{
    // Page names alone decide whether there is an update. This index has a new entry under the
    // same page, yet the run reports none and leaves the installed index as it was. The downloaded
    // copy stays in the program folder.
    Serve("ZarnGam.idx", "[ old.TXT ]\r\n旧游戏\r\n 新的标题\r\n");
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::NoUpdate);
    EXPECT_TRUE(InstalledUnchanged());
    EXPECT_EQ(Added().join(u',').toStdString(), "zarn/ZarnGam.idx");
}

TEST_F(GuideUpdate, BlankedLowerCaseNameFetchedTrimmedUpperCase)
{
    Serve("ZarnGam.idx", "[ lower.txt ]\r\nA\r\n");
    Serve("LOWER.TXT", "page");
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::Updated);
    EXPECT_EQ(server.Requests().back(), "/gam/LOWER.TXT");
    EXPECT_EQ(folder.Read("gam/LOWER.TXT"), "page");
}

TEST_F(GuideUpdate, MissingInstalledIndexFetchesEverythingAndInstalledIndexKeepsItsName)
{
    // An empty installed index names no pages, so old.txt counts as new although OLD.TXT is on
    // disk, and the file is overwritten. What is installed is judged by the index, not by the
    // folder's content.
    folder.Write("gam/ZarnGam.idx", "");
    ASSERT_EQ(std::rename(folder.Std("gam/ZarnGam.idx").c_str(), folder.Std("gam/zarngam.idx").c_str()), 0);
    Serve("ZarnGam.idx", "[old.txt]\r\n[b.txt]\r\n");
    Serve("OLD.TXT", "old again");
    Serve("B.TXT", "b");
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::Updated);
    // An index installed in another letter case is replaced, not shadowed by a second file.
    EXPECT_FALSE(folder.Exists("gam/ZarnGam.idx"));
    EXPECT_EQ(folder.Read("gam/zarngam.idx"), platform::EncodeGB18030("[old.txt]\r\n[b.txt]\r\n"));
    EXPECT_EQ(folder.Read("gam/OLD.TXT"), "old again");
}

class GuideUpdateBadName : public GuideUpdate, public testing::WithParamInterface<const char*> {};

TEST_P(GuideUpdateBadName, FailsWithoutWritingOutsideGam)
{
    // The bad name comes first and a good one second, so the run has to go on past the refusal for
    // the good page to be tried. One failed name is still enough to keep the good page from being
    // installed.
    Serve("ZarnGam.idx", std::string("[") + GetParam() + "]\r\nX\r\n[good.txt]\r\nY\r\n");
    // Served one level above "/gam", where a request for "../evil.txt" would really succeed. The
    // check on the request log thus shows that the name was refused before any request, not that
    // the server lacked the file.
    server.SetFile("/evil.txt", "evil");
    server.SetFile("/gam/GOOD.TXT", "good");
    TGuideUpdater updater = Updater();
    EXPECT_EQ(updater.Run(), TGuideUpdateResult::Failed);
    EXPECT_EQ(updater.FailedNames().size(), 1);
    EXPECT_TRUE(InstalledUnchanged());
    for (const std::string& r : server.Requests()) EXPECT_TRUE(r == "/gam/ZarnGam.idx" || r == "/gam/GOOD.TXT") << r;
    // No page is installed by a failed run; nothing lands anywhere else.
    EXPECT_EQ(Added().join(u',').toStdString(), "zarn/ZarnGam.idx");
}

// Names outside "gam/", and names of files the program itself reads there.
INSTANTIATE_TEST_SUITE_P(Names, GuideUpdateBadName,
                         testing::Values("../evil.txt", "..\\evil.txt", "sub/evil.txt", "c:evil.txt", "..",
                                         "a..b.txt", "zarngam.idx", " ZarnGam.IDX ", "hero.gam",
                                         ".zarn-download-AAAAAA"));

TEST_F(GuideUpdate, PageNamedAsTheIndexNeverReplacesIt)
{
    // In upper case this page name differs from the index by case alone, and the case-blind lookup
    // would resolve it to the installed index. The page is served with index-like content, so
    // installing it would quietly change which pages count as present.
    Serve("ZarnGam.idx", "[zarngam.idx]\r\n[missing.txt]\r\n");
    Serve("ZARNGAM.IDX", "[ZARNGAM.IDX]\r\n[MISSING.TXT]\r\n");
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::Failed);
    EXPECT_TRUE(InstalledUnchanged());
    // Also when every other page arrives.
    Serve("MISSING.TXT", "here");
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::Failed);
    EXPECT_TRUE(InstalledUnchanged());
    EXPECT_EQ(Added().join(u',').toStdString(), "zarn/ZarnGam.idx");
}

struct LimitCase {
    const char* name;
    bool index;    // the index is the large file, else a page
    bool endless;  // no stated length, a body that never ends
};

class GuideUpdateLimit : public GuideUpdate, public testing::WithParamInterface<LimitCase> {};

TEST_P(GuideUpdateLimit, DownloadAboveItsLimitFailsCleanly)
{
    const LimitCase& c = GetParam();
    const std::string large = c.index ? "/gam/ZarnGam.idx" : "/gam/BIG.TXT";
    // Gives the page cases a page to fetch. In the index cases the large file set next takes the
    // place of this index.
    Serve("ZarnGam.idx", "[big.txt]\r\n");
    if (c.endless)
        server.SetEndless(large);
    else
        server.SetFile(large, std::string(5000, 'x'));
    TGuideUpdater updater = Updater();
    // Raised far above the 60 seconds the test waits, so a timeout cannot pass for the size limit.
    // The stated-length cases serve 5000 bytes against a limit of 4096.
    updater.FileTimeoutSeconds = 3600;  // only the size may end it
    (c.index ? updater.IndexLimitBytes : updater.PageLimitBytes) = 4096;
    // Run blocks, so it goes to another thread and the test can give up on it. Before failing, the
    // test has to cancel and wait, because the task uses the local updater by reference and the
    // future's destructor would block on an endless download.
    auto run = std::async(std::launch::async, [&] { return updater.Run(); });
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        updater.Cancel();
        run.wait();
        FAIL() << "the download did not stop at its limit";
    }
    EXPECT_EQ(run.get(), TGuideUpdateResult::Failed);
    EXPECT_TRUE(InstalledUnchanged());
    // An index over its limit leaves nothing at all. A page over its limit leaves the index that
    // was downloaded before it.
    EXPECT_EQ(Added().join(u',').toStdString(), c.index ? "" : "zarn/ZarnGam.idx");
}

INSTANTIATE_TEST_SUITE_P(Cases, GuideUpdateLimit,
                         testing::Values(LimitCase{"IndexStatedLength", true, false},
                                         LimitCase{"IndexEndless", true, true},
                                         LimitCase{"PageStatedLength", false, false},
                                         LimitCase{"PageEndless", false, true}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A download of a run that was killed, and one of a run still going in another copy.
TEST_F(GuideUpdate, TemporaryFilesOfAKilledRunAreRemoved)
{
    // Starts a child that creates a temporary file for the target, writes part of it and reports
    // its path. The child then either kills itself or stays alive holding the file. Returns an
    // empty string if the pipes fail. A separate process is needed because the updater has to tell
    // a dead owner from a live one.
    const auto downloadIn = [](const std::string& target, bool killed, int* hold) {
        // The report pipe carries the path from child to parent. The wait pipe carries no data:
        // the parent keeps its writing end open for as long as the child should live.
        int report[2], wait[2];
        if (::pipe(report) != 0 || ::pipe(wait) != 0) return std::string();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            ::close(wait[1]);
            auto* temp = new platform::TNamedTempFile;  // the process ends without freeing it
            temp->Create(target);
            std::fputs("half", temp->Stream());
            // Needed before the kill, since SIGKILL discards whatever is still in the stream's
            // buffer.
            std::fflush(temp->Stream());
            (void)!::write(report[1], temp->Path().data(), temp->Path().size());
            ::close(report[1]);
            // SIGKILL cannot be caught, so neither destructors nor exit handlers get to remove the
            // file.
            if (killed) ::raise(SIGKILL);
            // The live child blocks in the read below until the parent closes its end of the wait
            // pipe. The read then returns 0 and the child exits without running any cleanup.
            char c;
            (void)!::read(wait[0], &c, 1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(wait[0]);
        *hold = wait[1];
        char path[4096];
        // The parent has closed its own writing end by now, so if the child dies before reporting,
        // this returns 0 instead of blocking.
        const ssize_t n = ::read(report[0], path, sizeof path);
        ::close(report[0]);
        // The killed child must be gone before the updater looks at its file. A live one is
        // collected at the end of the test, as waiting for it here would never return.
        if (killed) ::waitpid(child, nullptr, 0);
        // A failed read gives -1, which would turn into a huge length when cast to size_t.
        return std::string(path, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    };
    int holdKilledIndex = -1, holdKilledPage = -1, holdLive = -1;
    const std::string killedIndex = downloadIn(folder.Std("ZarnGam.idx"), true, &holdKilledIndex);
    const std::string killedPage = downloadIn(folder.Std("gam/A.TXT"), true, &holdKilledPage);
    const std::string live = downloadIn(folder.Std("gam/B.TXT"), false, &holdLive);
    // What older versions named their downloads.
    folder.Write(".zarn-download-Ab12Cd", "index half way");
    for (const std::string& f : {killedIndex, killedPage, live}) ASSERT_TRUE(platform::FileExists(f)) << f;

    Serve("ZarnGam.idx", InstalledIndex);
    // The served index equals the installed one, so this also shows that leftovers are removed in
    // a run that has nothing to install, both in the program folder and in "gam".
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::NoUpdate);
    EXPECT_FALSE(platform::FileExists(killedIndex));
    EXPECT_FALSE(platform::FileExists(killedPage));
    EXPECT_FALSE(folder.Exists(".zarn-download-Ab12Cd"));
    EXPECT_TRUE(platform::FileExists(live)) << "the other copy's download goes on";
    // Closing these ends lets the live child finish. It has to come before the loop below, which
    // collects children until none is left and would otherwise wait forever.
    for (const int fd : {holdKilledIndex, holdKilledPage, holdLive}) ::close(fd);
    while (::wait(nullptr) > 0) {
    }
}

// Every page goes in or none: a second page that cannot be put in place (its name is
// taken by a folder or a file with other names) leaves the installed guide exactly as it
// was, a page left by an earlier run included, and no staged file behind.
TEST_F(GuideUpdate, ASecondPageThatCannotBeInstalledInstallsNothing)
{
    folder.Write("gam/A.TXT", "left by an earlier run");
    folder.Write("elsewhere.txt", "another name of the same file");
    // Taken after the two extra files are written, because the fixture's own list does not know
    // them.
    const QStringList earlier = folder.Files();
    for (const char* blocker : {"folder", "hard link"}) {
        const std::string b = folder.Std("gam/B.TXT");
        if (std::string(blocker) == "folder")
            ASSERT_EQ(::mkdir(b.c_str(), 0700), 0);
        else
            ASSERT_EQ(::link(folder.Std("elsewhere.txt").c_str(), b.c_str()), 0);
        // Equal content alone would not reveal that A.TXT had been replaced and then written back.
        // The same inode shows that it was still the same file afterwards.
        const ino_t inode = platform::FileIdentityOf(folder.Std("gam/A.TXT")).Inode;
        Serve("ZarnGam.idx", "[a.txt]\r\n[b.txt]\r\n[c.txt]\r\n");
        Serve("A.TXT", "a");
        Serve("B.TXT", "b");
        Serve("C.TXT", "c");
        TGuideUpdater updater = Updater();
        EXPECT_EQ(updater.Run(), TGuideUpdateResult::Failed) << blocker;
        // Only the page that could not be put in place is named. A and C arrived but are held
        // back, and they are not reported as failed.
        EXPECT_EQ(updater.FailedNames().join(u',').toStdString(), "B.TXT") << blocker;
        EXPECT_TRUE(InstalledUnchanged()) << blocker;
        EXPECT_EQ(folder.Read("gam/A.TXT"), "left by an earlier run") << blocker;
        EXPECT_EQ(platform::FileIdentityOf(folder.Std("gam/A.TXT")).Inode, inode) << blocker;
        // The file listing skips folders, so the blocking folder does not appear in it, while the
        // hard link counts as a file.
        QStringList expected = earlier;
        expected << "zarn/ZarnGam.idx";
        if (std::string(blocker) == "hard link") expected << "zarn/gam/B.TXT";
        expected.sort();
        EXPECT_EQ(folder.Files(), expected) << blocker;
        // Frees the name for the next blocker and for the final run. Removing the hard link leaves
        // elsewhere.txt in place.
        ASSERT_EQ(std::system(("rm -rf '" + b + "'").c_str()), 0);
    }
    // Once the name is free, the whole set goes in.
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::Updated);
    EXPECT_EQ(folder.Read("gam/A.TXT"), "a");
    EXPECT_EQ(folder.Read("gam/B.TXT"), "b");
    EXPECT_EQ(folder.Read("gam/ZarnGam.idx"), platform::EncodeGB18030("[a.txt]\r\n[b.txt]\r\n[c.txt]\r\n"));
}

TEST_F(GuideUpdate, TwoOfThreeFetchedFails)
{
    // B.TXT is not served. A and C are fetched before and after it, so one failed page neither
    // stops the later ones nor lets the earlier ones in.
    Serve("ZarnGam.idx", "[a.txt]\r\n[b.txt]\r\n[c.txt]\r\n");
    Serve("A.TXT", "a");
    Serve("C.TXT", "c");
    TGuideUpdater updater = Updater();
    EXPECT_EQ(updater.Run(), TGuideUpdateResult::Failed);
    EXPECT_EQ(updater.FailedNames().join(u',').toStdString(), "B.TXT");
    EXPECT_TRUE(InstalledUnchanged());
    // Since A and C were not kept and the installed index is still the old one, the next run sees
    // all three as new again.
    EXPECT_EQ(Added().join(u',').toStdString(), "zarn/ZarnGam.idx");
    // The next run fetches the same new files again.
    Serve("B.TXT", "b");
    EXPECT_EQ(Updater().Run(), TGuideUpdateResult::Updated);
    EXPECT_EQ(folder.Read("gam/B.TXT"), "b");
}

TEST_F(GuideUpdate, ServerDownIsNetworkMessage)
{
    // Three causes give the same result: nobody listening, a server without the index, and an
    // empty address. Without an index the run ends as NetworkDown and leaves no file, whereas a
    // page that cannot be fetched gives Failed.
    TGuideUpdater updater(folder.Path(), QStringLiteral("http://127.0.0.1:%1/gam").arg(TTestHttpServer::ClosedPort()));
    EXPECT_EQ(updater.Run(), TGuideUpdateResult::NetworkDown);
    EXPECT_TRUE(Added().isEmpty());
    TGuideUpdater missing = Updater();  // the server is up but has no index
    EXPECT_EQ(missing.Run(), TGuideUpdateResult::NetworkDown);
    TGuideUpdater noAddress(folder.Path(), QString());
    EXPECT_EQ(noAddress.Run(), TGuideUpdateResult::NetworkDown);
    EXPECT_TRUE(Added().isEmpty());
}

TEST_F(GuideUpdate, CancelDuringDownloadChangesNothing)
{
    Serve("ZarnGam.idx", "[a.txt]\r\n[slow.txt]\r\n");
    Serve("A.TXT", "a");
    Serve("SLOW.TXT", "slow");
    server.SetDelay("/gam/SLOW.TXT", 20000);
    TGuideUpdater updater = Updater();
    // Declared outside the callback so that it can be joined after the run. Destroying a thread
    // that is still joinable would end the program.
    std::thread canceller;
    // Cancelled once the server holds the slow file's request: the download is under way.
    updater.OnProgress = [&](int file, int, const QString&) {
        // File 2 is SLOW.TXT, as A.TXT is page 1. The waiting happens on a thread of its own,
        // because the request goes out only after this callback has returned.
        if (file == 2) canceller = std::thread([&] {
            for (;;) {
                const std::vector<std::string> asked = server.Requests();
                if (std::find(asked.begin(), asked.end(), "/gam/SLOW.TXT") != asked.end()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            updater.Cancel();
        });
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(updater.Run(), TGuideUpdateResult::Cancelled);
    canceller.join();
    // The bound has to stay below the server's 20 seconds, or a cancel that merely waits for the
    // answer would pass too.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));  // well before the 20 s the server holds the file
    EXPECT_TRUE(InstalledUnchanged());
    // A cancelled run removes the downloaded index as well, whereas a failed one leaves it in the
    // program folder.
    EXPECT_TRUE(Added().isEmpty()) << Added().join(u',').toStdString();
}

TEST_F(GuideUpdate, SlowFileTimesOut)
{
    Serve("ZarnGam.idx", "[slow.txt]\r\n");
    Serve("SLOW.TXT", "slow");
    server.SetDelay("/gam/SLOW.TXT", 10000);
    TGuideUpdater updater = Updater();
    // One second against the 10 the server waits. The result is Failed because the index did
    // arrive and only the page was late.
    updater.FileTimeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(updater.Run(), TGuideUpdateResult::Failed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));  // before the 10 s the server holds the file
    EXPECT_TRUE(InstalledUnchanged());
}

TEST(GuideUpdateNames, NewNamesRule)
{
    // a.txt and c.txt are installed under other spellings, "b.TXT" repeats "B.txt", and the two
    // blank names are skipped. That leaves two names, trimmed, in upper case and in the order they
    // were fetched.
    EXPECT_EQ(NewGuideFileNames({" a.txt", "B.txt", "b.TXT", "", "  ", "c.txt", "金币.txt"}, {"A.TXT ", "C.Txt"})
                  .join(u',')
                  .toStdString(),
              "B.TXT,金币.TXT");
    // A name runs from the bracket to the first "]", or to the end of the line if there is none:
    // "[c]d]" gives "c" and "[b" gives "b". Lines without an opening bracket are passed over.
    EXPECT_EQ(ReadIndexSectionNames({" [a] ", "[b", "x", "[c]d]"}).join(u',').toStdString(), "a,b,c");
    EXPECT_EQ(GuideUpdateMessage(TGuideUpdateResult::Updated).toStdString(), "游戏攻略已更新完毕！");
    EXPECT_EQ(GuideUpdateMessage(TGuideUpdateResult::NoUpdate).toStdString(), "没有任何可用的更新！");
    EXPECT_EQ(GuideUpdateMessage(TGuideUpdateResult::NetworkDown).toStdString(), "您的网络可能未连通！请先连通网络！");
    EXPECT_EQ(GuideUpdateMessage(TGuideUpdateResult::Failed).toStdString(), "在更新攻略时，遇到错误，请重新更新！");
}

TEST(GuideUpdateNames, ManyNamesInLinearTime)
{
    // 300,000 names once kept the worker busy for minutes, deaf to a cancel.
    QStringList fetched, installed;
    for (int i = 0; i < 300000; ++i) fetched << QStringLiteral("p%1.txt").arg(i);
    // Every second name is installed, in the other letter case, which leaves the 150,000 odd ones.
    // Comparing each fetched name with each installed one would take up to 45 billion steps, so
    // the lookup cannot be a plain list search.
    for (int i = 0; i < 300000; i += 2) installed << QStringLiteral("P%1.TXT").arg(i);
    // Repeats p1.txt in another letter case. It must not be counted twice, so the last name is
    // still P299999.TXT.
    fetched << QStringLiteral("P1.TXT");
    const QStringList names = NewGuideFileNames(fetched, installed);
    ASSERT_EQ(names.size(), 150000);
    EXPECT_EQ(names.front(), "P1.TXT");
    EXPECT_EQ(names.back(), "P299999.TXT");
}

}  // namespace
