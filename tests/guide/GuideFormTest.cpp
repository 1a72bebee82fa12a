// The guide page form: page operations, showing entries, the search box and the update
// run from the page against a local HTTP server, with a fake user for its messages.

#include "guide/CDedaRud.h"
#include "support/FakeUser.h"
#include "guide/GuideFiles.h"
#include "guide/GuideMarkup.h"
#include "guide/GuideSettings.h"
#include "guide/GuideTestFiles.h"
#include "guide/TestHttpServer.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A bracketed line names the page file for the entries after it, and leading spaces give the
// depth: none for a top-level entry, one for its child, two for a grandchild. So 金钱锁定 lies under
// 生命, and 空目录 is a top-level entry without children. NOPAGE.TXT is left out of the folder on
// purpose.
const char* const Index = "[DEMO.TXT]\r\n演示游戏\r\n 金钱\r\n 生命\r\n  金钱锁定\r\n[NOPAGE.TXT]\r\n缺页\r\n 没有文件\r\n空目录\r\n";
// Each section starts with "{\p\s" and the caption of the tree entry it belongs to, and ends with
// a brace on its own line.
const char* const Demo =
    "Title =演示攻略\r\n{\\p\\s金钱\r\n金钱的攻略\r\n}{\\p\\s生命\r\n生命的攻略\r\n}{\\p\\s金钱锁定\r\n锁定\r\n}\r\n";

// Each test gets a fresh folder, server, settings, user and host window. Pages are held in locals
// of the tests, so they are destroyed before these members, which they use.
class GuideForm : public testing::Test {
protected:
    void SetUp() override
    {
        // The server's address differs from run to run, so the ini file can only be written once
        // the server exists.
        folder.Write("zarn.ini", "DownGamUrl=" + server.Url("/gam") + "\r\n");
        folder.Write("gam/zarngam.idx", Index);
        folder.Write("gam/demo.txt", Demo);
    }
    // Opening a page reads zarn.ini, the index and the saved history. A test that needs other
    // contents must set them before this call.
    std::unique_ptr<TZARNDedaRudForm> Page()
    {
        auto page = std::make_unique<TZARNDedaRudForm>(settings, &user, folder.Path());
        page->AttachToMainWindow(&host);
        return page;
    }
    // Making an entry current is what shows its page, as a click would. The whole caption has to
    // match, so 金钱 does not also find 金钱锁定, and it must occur once in the tree. Choosing the entry
    // that is already current does nothing, since Qt reports only a change.
    static void Select(TZARNDedaRudForm& page, const char* caption)
    {
        const auto items = page.trvDict->findItems(QString::fromUtf8(caption), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(items.size(), 1) << caption;
        page.trvDict->setCurrentItem(items.front());
    }
    static QString Selected(TZARNDedaRudForm& page)
    {
        // With nothing selected this is an empty string.
        return page.trvDict->currentItem() ? page.trvDict->currentItem()->text(0) : QString();
    }
    static void PressEnter(TZARNDedaRudForm& page, const QString& text)
    {
        page.cmbDictInput->setEditText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent to the edit field, which has the keyboard focus in real use. sendEvent returns
        // after the key is handled, so tests can check the result at once.
        QCoreApplication::sendEvent(page.cmbDictInput->lineEdit(), &press);
    }
    // An index with one more page, which the server holds back for 20 s.
    void ServeASlowPage()
    {
        // The index names slow.txt but the file is served as SLOW.TXT, because pages are requested
        // in upper case. Without the longer index there would be no new page to fetch.
        server.SetFile("/gam/ZarnGam.idx", platform::EncodeGB18030(std::string(Index) + "[slow.txt]\r\n慢\r\n"));
        server.SetFile("/gam/SLOW.TXT", "slow");
        server.SetDelay("/gam/SLOW.TXT", 20000);
    }
    [[nodiscard]] std::string Shown() const { return platform::DecodeText(folder.Read("showtmp.htm")); }
    // The captions of the tree in display order.
    static QString Tree(TZARNDedaRudForm& page)
    {
        QStringList out;
        // Visits a parent before its children and includes collapsed branches.
        for (QTreeWidgetItemIterator it(page.trvDict); *it; ++it) out << (*it)->text(0);
        return out.join(u',');
    }

    TGuideFolder folder;
    TTestHttpServer server;
    TGuideMemorySettings settings;
    TFakeUser user;
    QWidget host;
};

TEST_F(GuideForm, AttachShowAndHideMoveTheThreeControls)
{
    auto page = Page();
    const QList<QWidget*> controls{page->lblSearch, page->cmbDictInput, page->BasePanel};
    // Only direct children are compared, and their order counts, as it is also the tab order and
    // stacking order Qt starts from.
    QList<QWidget*> children;
    for (QObject* o : host.children())
        if (auto* w = qobject_cast<QWidget*>(o)) children << w;
    EXPECT_EQ(children, controls);
    EXPECT_EQ(page->lblSearch->pos(), QPoint(79, 85));
    EXPECT_EQ(page->cmbDictInput->geometry().topLeft(), QPoint(129, 84));
    EXPECT_EQ(page->BasePanel->geometry(), QRect(85, 126, 462, 272));
    // isVisibleTo asks whether a control would show if the host did, so the host itself need not
    // be on screen.
    for (QWidget* w : controls) EXPECT_FALSE(w->isVisibleTo(&host));
    page->ShowPage();
    for (QWidget* w : controls) EXPECT_TRUE(w->isVisibleTo(&host));
    page->HidePage();
    for (QWidget* w : controls) EXPECT_FALSE(w->isVisibleTo(&host));
    EXPECT_TRUE(user.Errors.isEmpty()) << user.Errors.join(u'\n').toStdString();
}

TEST_F(GuideForm, TopLevelEntryShowsItsFirstChild)
{
    auto page = Page();
    EXPECT_EQ(Tree(*page).toStdString(), "演示游戏,金钱,生命,金钱锁定,缺页,没有文件,空目录");
    QSignalSpy shown(page.get(), &TZARNDedaRudForm::PageShown);
    Select(*page, "演示游戏");
    // One signal, not two: the game's own entry has no page, and its first child's page is shown
    // in its place.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(page->PageTitle().toStdString(), "演示攻略");
    // The expected page is built from the section's lines without the closing brace, and from the
    // title in the file's first line. The form must write exactly this, with CRLF after each line
    // and in GB18030.
    const QStringList expected = MarkupToHtml({"{\\p\\s金钱", QString::fromUtf8("金钱的攻略")},
                                              {QString::fromUtf8("演示攻略"), folder.Path(), DefaultPublisherUrl});
    EXPECT_EQ(folder.Read("showtmp.htm"), platform::EncodeGB18030((expected.join("\r\n") + "\r\n").toStdString()));
    EXPECT_TRUE(page->WebBrwGame->toPlainText().contains(QString::fromUtf8("金钱的攻略")));
    // A top-level entry without children shows nothing.
    Select(*page, "空目录");
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(GuideForm, MissingPageFileIsReportedAndPreviousPageStays)
{
    auto page = Page();
    Select(*page, "生命");
    // Kept to show that the failed selection did not touch the page file written before it.
    const std::string before = folder.Read("showtmp.htm");
    Select(*page, "没有文件");
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_TRUE(user.Errors.front().startsWith("Cannot open file ")) << user.Errors.front().toStdString();
    EXPECT_EQ(folder.Read("showtmp.htm"), before);
    EXPECT_TRUE(page->WebBrwGame->toPlainText().contains(QString::fromUtf8("生命的攻略")));
}

TEST_F(GuideForm, LinksOpenLocallyOrInTheBrowserOnly)
{
    folder.Write("gam/other.htm", "<html><body>另一页</body></html>");
    auto page = Page();
    Select(*page, "金钱");
    QList<QUrl> opened;
    // Replaces the opening of a real browser and records the address.
    page->WebBrwGame->OnOpenWebLink = [&](const QUrl& url) { opened << url; };
    EXPECT_TRUE(page->WebBrwGame->FollowLink(QUrl("https://www.zarniii.example/a b")));
    // Only web addresses reach the callback; other schemes are refused with false, and the count
    // of one below confirms they were not passed on.
    EXPECT_FALSE(page->WebBrwGame->FollowLink(QUrl("javascript:alert(1)")));
    EXPECT_FALSE(page->WebBrwGame->FollowLink(QUrl("steam://run/1")));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().host().toStdString(), "www.zarniii.example");
    // A relative link counts from the program folder and is loaded into the view itself.
    EXPECT_TRUE(page->WebBrwGame->FollowLink(QUrl("gam/other.htm")));
    EXPECT_TRUE(page->WebBrwGame->toPlainText().contains(QString::fromUtf8("另一页")));
}

TEST_F(GuideForm, MissingSectionShowsOnlyTheFrame)
{
    // The file exists but has no section for 生命, so no error arises and just the lines around a
    // page's content are written. Any section text would raise the count.
    folder.Write("gam/demo.txt", "Title =x\r\n{\\p\\s别的\r\n}\r\n");
    auto page = Page();
    Select(*page, "生命");
    EXPECT_EQ(QString::fromStdString(Shown()).split("\r\n", Qt::SkipEmptyParts).size(), 18);
}

TEST_F(GuideForm, EnterFindsNextAndKeepsHistory)
{
    settings.History = {QString::fromUtf8("旧的")};
    auto page = Page();
    EXPECT_EQ(page->cmbDictInput->count(), 1);
    PressEnter(*page, QString::fromUtf8("金钱"));
    EXPECT_EQ(Selected(*page).toStdString(), "金钱");
    // The same text again goes on from the current entry, and part of a caption is enough, so the
    // second press reaches 金钱锁定.
    PressEnter(*page, QString::fromUtf8("金钱"));
    EXPECT_EQ(Selected(*page).toStdString(), "金钱锁定");
    EXPECT_TRUE(Shown().find("锁定") != std::string::npos);
    PressEnter(*page, QString::fromUtf8("金钱"));  // no wrap-around
    EXPECT_EQ(Selected(*page).toStdString(), "金钱锁定");
    PressEnter(*page, QString::fromUtf8("生命"));
    // 生命 comes before the current entry in the tree, so a new text must be searched from the top,
    // not from the selection.
    EXPECT_EQ(Selected(*page).toStdString(), "生命");
    // 金钱 was entered three times but is kept once, after the older entry.
    EXPECT_EQ(page->cmbDictInput->count(), 3);
    EXPECT_EQ(settings.History.join(u',').toStdString(), "旧的,金钱,生命");
}

TEST_F(GuideForm, MissingZarnIniIsReportedAndTreeStaysEmpty)
{
    ASSERT_EQ(std::remove(folder.Std("zarn.ini").c_str()), 0);
    auto page = Page();
    // The error comes from opening the page, before anything is clicked.
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_TRUE(user.Errors.front().contains("zarn.ini"));
    EXPECT_EQ(page->trvDict->topLevelItemCount(), 0);
}

TEST_F(GuideForm, UpdateAddsNewGuideToTree)
{
    // The name in brackets has spaces around it and is in lower case, yet NEW.TXT is what gets
    // requested: names are trimmed and raised to upper case.
    server.SetFile("/gam/ZarnGam.idx",
                   platform::EncodeGB18030(std::string(Index) + "[  new.txt ]\r\n新游戏\r\n 新攻略\r\n"));
    server.SetFile("/gam/NEW.TXT", platform::EncodeGB18030("{\\p\\s新攻略\r\n新的内容\r\n}\r\n"));
    auto page = Page();
    page->ShowPage();
    QSignalSpy finished(page.get(), &TZARNDedaRudForm::UpdateFinished);
    page->UpdateBtnClick();
    // The click returns while the update is still going on; the result arrives later through the
    // signal, which needs the event loop that wait runs.
    EXPECT_TRUE(page->UpdateRunning());
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(finished.front().front().value<TGuideUpdateResult>(), TGuideUpdateResult::Updated);
    EXPECT_EQ(user.Messages().join(u'|').toStdString(), "提示:游戏攻略已更新完毕！");
    // The tree is loaded again after the update, without opening a new page.
    EXPECT_TRUE(Tree(*page).endsWith(QString::fromUtf8("新游戏,新攻略")));
    Select(*page, "新游戏");
    EXPECT_TRUE(Shown().find("新的内容") != std::string::npos);
    // The installed index is read ignoring case: the one file was replaced.
    EXPECT_FALSE(folder.Exists("gam/ZarnGam.idx"));
}

TEST_F(GuideForm, UpdateMessagesFromTheButton)
{
    auto page = Page();
    QSignalSpy finished(page.get(), &TZARNDedaRudForm::UpdateFinished);
    // Three runs on the same page: a missing index counts as no network, an index equal to the
    // installed one as no update, and a listed page the server lacks as an error.
    page->UpdateBtnClick();  // no index on the server
    ASSERT_TRUE(finished.wait(15000));
    server.SetFile("/gam/ZarnGam.idx", platform::EncodeGB18030(Index));
    page->UpdateBtnClick();
    ASSERT_TRUE(finished.wait(15000));
    server.SetFile("/gam/ZarnGam.idx", platform::EncodeGB18030("[gone.txt]\r\nX\r\n"));
    page->UpdateBtnClick();
    ASSERT_TRUE(finished.wait(15000));
    EXPECT_EQ(user.Messages().join(u'|').toStdString(),
              "提示:您的网络可能未连通！请先连通网络！|提示:没有任何可用的更新！|提示:在更新攻略时，遇到错误，请重新更新！");
    // The last index lists only gone.txt; had it been installed despite the failed page, the tree
    // would have lost its entries.
    EXPECT_EQ(Tree(*page).toStdString(), "演示游戏,金钱,生命,金钱锁定,缺页,没有文件,空目录");
}

TEST_F(GuideForm, ProgressBoxClosedAfterTheRunIsNoCancel)
{
    server.SetFile("/gam/ZarnGam.idx", platform::EncodeGB18030(std::string(Index) + "[late.txt]\r\n迟到\r\n"));
    server.SetFile("/gam/LATE.TXT", "late");
    // The delay keeps the run going for a while after the click, so it does not finish at once.
    server.SetDelay("/gam/LATE.TXT", 300);
    auto page = Page();
    host.show();
    page->ShowPage();
    QSignalSpy finished(page.get(), &TZARNDedaRudForm::UpdateFinished);
    page->UpdateBtnClick();
    ASSERT_TRUE(finished.wait(15000));
    // Quitting closes every window, the finished run's progress box included.
    QApplication::closeAllWindows();
    // Handles what closing the windows left in the queue, so a late cancel message would be seen
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(user.Messages().join(u'|').toStdString(), "提示:游戏攻略已更新完毕！");
}

TEST_F(GuideForm, CheckUpdateOnFirstOpeningIsQuiet)
{
    settings.CheckUpdate = true;
    server.SetFile("/gam/ZarnGam.idx", platform::EncodeGB18030(Index));
    auto page = Page();
    // Attaching the page does not start the check; showing it does.
    EXPECT_FALSE(page->UpdateRunning());
    QSignalSpy finished(page.get(), &TZARNDedaRudForm::UpdateFinished);
    page->ShowPage();
    ASSERT_TRUE(finished.wait(15000));
    // The same result from the button brings a message, but the check on opening stays silent.
    EXPECT_EQ(finished.front().front().value<TGuideUpdateResult>(), TGuideUpdateResult::NoUpdate);
    page->HidePage();
    page->ShowPage();  // only the first opening checks
    EXPECT_FALSE(page->UpdateRunning());
    EXPECT_TRUE(user.Messages().isEmpty()) << user.Messages().join(u'|').toStdString();
}

TEST_F(GuideForm, QuietCheckTellsOnlyWhatChanged)
{
    settings.CheckUpdate = true;
    // Nothing listens on this port, so the connection is refused and the run ends without a long
    // wait.
    folder.Write("zarn.ini", "DownGamUrl=http://127.0.0.1:" + std::to_string(TTestHttpServer::ClosedPort()) + "\r\n");
    auto offline = Page();
    QSignalSpy down(offline.get(), &TZARNDedaRudForm::UpdateFinished);
    offline->ShowPage();
    ASSERT_TRUE(down.wait(15000));
    EXPECT_EQ(down.front().front().value<TGuideUpdateResult>(), TGuideUpdateResult::NetworkDown);
    EXPECT_TRUE(user.Messages().isEmpty());

    folder.Write("zarn.ini", "DownGamUrl=" + server.Url("/gam") + "\r\n");
    server.SetFile("/gam/ZarnGam.idx", platform::EncodeGB18030(std::string(Index) + "[n.txt]\r\nN\r\n"));
    server.SetFile("/gam/N.TXT", "n");
    // The check happens on the first opening of each page, so the second half needs a new one.
    // This also makes it read the changed ini file.
    auto online = Page();
    QSignalSpy installed(online.get(), &TZARNDedaRudForm::UpdateFinished);
    online->ShowPage();
    ASSERT_TRUE(installed.wait(15000));
    EXPECT_EQ(user.Messages().join(u'|').toStdString(), "提示:游戏攻略已更新完毕！");
}

TEST_F(GuideForm, CancelLeavesEverythingAsItWas)
{
    ServeASlowPage();
    auto page = Page();
    // Taken before the update starts, so files left over from a cancelled run would show up as a
    // difference.
    const QStringList before = folder.Files();
    QSignalSpy finished(page.get(), &TZARNDedaRudForm::UpdateFinished);
    page->UpdateBtnClick();
    // Wait until the slow page is being fetched; the event loop keeps running meanwhile.
    WaitFor([&] { return server.Requests().size() >= 2; });
    // The index and the slow page: the run is now waiting for an answer that takes 20 s.
    ASSERT_EQ(server.Requests().size(), 2u);
    page->CancelUpdate();
    // Much shorter than the server's delay, so cancelling has to break off the request rather than
    // wait for it.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.front().front().value<TGuideUpdateResult>(), TGuideUpdateResult::Cancelled);
    EXPECT_TRUE(user.Messages().isEmpty());
    EXPECT_EQ(folder.Files(), before);
    EXPECT_EQ(Tree(*page).toStdString(), "演示游戏,金钱,生命,金钱锁定,缺页,没有文件,空目录");
}

TEST_F(GuideForm, ClosingDuringUpdateStopsIt)
{
    ServeASlowPage();
    auto page = Page();
    const QStringList before = folder.Files();
    page->UpdateBtnClick();
    WaitFor([&] { return server.Requests().size() >= 2; });
    ASSERT_GE(server.Requests().size(), 2u);
    const auto start = std::chrono::steady_clock::now();
    // Destroying the form in the middle of a request must end the update first. No message or
    // signal is checked here, only the time taken and the files.
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));  // well before the 20 s the server holds the file
    EXPECT_EQ(folder.Files(), before);
}

TEST_F(GuideForm, ClosingDuringAHugeIndexStopsAtOnce)
{
    // 300,000 new names, none of them on the server.
    std::string index = Index;
    // Each name counts as a new page, so going through the whole list would mean 300,000 requests.
    for (int i = 0; i < 300000; ++i) index += "[" + std::to_string(i) + "]\r\n";
    server.SetFile("/gam/ZarnGam.idx", index);
    auto page = Page();
    page->UpdateBtnClick();
    // The index plus two pages, so the form is destroyed during the page requests and not while
    // the index is still being worked through. The longer limit allows for reading the big index.
    WaitFor([&] { return server.Requests().size() >= 3; }, 60000);
    ASSERT_GE(server.Requests().size(), 3u) << "the pages were never fetched";
    const auto start = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The view as a page would use it: what a page can make it load.
class TProbeBrowser : public TGuideBrowser {
public:
    using TGuideBrowser::loadResource;
};

TEST_F(GuideForm, ViewLoadsOnlyRegularFilesOfTheGuideFolder)
{
    folder.Write("gam/pic.png", "picture", false);
    folder.Write("backgnd.jpg", "background", false);
    folder.Write("zarn.ini", "DownGamUrl=\r\n");
    ASSERT_EQ(::symlink(folder.Std("zarn.ini").c_str(), folder.Std("gam/link.png").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", folder.Std("gam/zero.png").c_str()), 0);
    ASSERT_EQ(::mkfifo(folder.Std("gam/fifo.png").c_str(), 0600), 0);
    {
        std::FILE* big = std::fopen(folder.Std("gam/big.png").c_str(), "wb");
        ASSERT_NE(big, nullptr);
        ASSERT_EQ(::ftruncate(::fileno(big), TGuideBrowser::ResourceLimitBytes + 1), 0);
        std::fclose(big);
    }
    server.SetFile("/remote.png", "remote");
    TProbeBrowser view;
    view.SetProgramFolder(folder.Path());
    folder.Write("showtmp.htm", "<html><body>page</body></html>");
    view.ShowFile(folder.Path() + "showtmp.htm");
    ASSERT_TRUE(view.toPlainText().contains("page"));

    const struct {
        QUrl url;
        bool loaded;
    } cases[] = {
        {QUrl(QStringLiteral("gam/pic.png")), true},
        {QUrl::fromLocalFile(folder.Path() + "gam/pic.png"), true},
        {QUrl(folder.Path() + "backgnd.jpg"), true},
        {QUrl(QStringLiteral("/dev/zero")), false},
        {QUrl(QStringLiteral("file:///dev/zero")), false},
        {QUrl(QStringLiteral("zarn.ini")), false},
        {QUrl(QStringLiteral("gam/../zarn.ini")), false},
        {QUrl::fromLocalFile(folder.Outside() + "zarn/zarn.ini"), false},
        {QUrl(QStringLiteral("gam/link.png")), false},
        {QUrl(QStringLiteral("gam/zero.png")), false},
        {QUrl(QStringLiteral("gam/fifo.png")), false},
        {QUrl(QStringLiteral("gam/big.png")), false},
        {QUrl(QStringLiteral("gam")), false},
        {QUrl(QString::fromStdString(server.Url("/remote.png"))), false},
    };
    for (const auto& c : cases) {
        const QVariant image = view.loadResource(QTextDocument::ImageResource, c.url);
        EXPECT_EQ(image.isValid() && !image.toByteArray().isEmpty(), c.loaded) << c.url.toString().toStdString();
    }
    EXPECT_TRUE(server.Requests().empty());

    // A page of the collection that names a device is shown without reading it.
    folder.Write("gam/demo.txt", "{\\p\\s金钱\r\n<img\tsrc=\"/dev/zero\"><img\tsrc=\"gam/fifo.png\">金钱的攻略\r\n}\r\n");
    auto page = Page();
    Select(*page, "金钱");
    EXPECT_TRUE(page->WebBrwGame->toPlainText().contains(QString::fromUtf8("金钱的攻略")));
}

}  // namespace
