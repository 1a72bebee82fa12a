// The main window's four pages: switching keeps the modify page's state, each page comes
// with its own skin and controls, and the search commands act only on the modify page.
#include "modifier/ModifierFixture.h"
#include "support/WaitFor.h"

#include "modifier/DropDownCombo.h"
#include "ui/EventGuard.h"
#include "modifier/ResultListModel.h"
#include "skin/QUILPageControl.h"
#include "skin/SkinMap.h"
#include "capture/CSnap.h"
#include "guide/CDedaRud.h"
#include "hotkey/HotKeyWatcher.h"
#include "settings/SettingsStore.h"
#include "setup/uZARNIIISetup.h"
#include "skin/uBkWnd.h"
#include "capture/WindowCapture.h"
#include "platform/XvfbServer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// Tells which skin is loaded by looking for an area name in the skin the window's map holds at
// this moment, so call it again after a page switch.
bool SkinHasArea(const TZARNIIIForm& form, const char* name)
{
    for (const HotAreaInfoRec& area : Control<TSkinMap>(form, "界面")->Skin().HotAreas())
        if (area.Name == QLatin1String(name)) return true;
    return false;
}

// The main panel a page lends the window, and the form it belongs to.
struct TPageCase {
    const char* Code;
    const char* OwnArea;  // a hot area only that page's skin has
};

// Any code but the first two gives the setup page, BTN_MOD included; callers that may mean the
// modify page have to handle it themselves, since that page is the form.
QWidget* PageForm(TZARNIIIForm& form, const std::string& code)
{
    if (code == "BTN_ATC") return &form.GuidePage();
    if (code == "BTN_SNA") return &form.SnapPage();
    return &form.SetupPage();
}

// Takes the same codes as PageForm and falls through to the setup page in the same way.
QWidget* PagePanel(TZARNIIIForm& form, const std::string& code)
{
    if (code == "BTN_ATC") return form.GuidePage().BasePanel;
    if (code == "BTN_SNA") return form.SnapPage().BasePanel;
    return form.SetupPage().BasePanel;
}

class PageSwitchTest : public ::testing::TestWithParam<TPageCase> {};

TEST_P(PageSwitchTest, EachPageLoadsItsSkinAndShowsItsControlsAndGivesThemBack)
{
    const TPageCase& page = GetParam();
    TWindowUnderTest w;
    TZARNIIIForm& form = *w.Form;
    EXPECT_TRUE(SkinHasArea(form, "BTN_SCH"));

    // An error thrown by the switch lands in User.Errors and makes RunGuarded return false, so a
    // page whose skin fails to load ends the test here.
    ASSERT_TRUE(RunGuarded(w.User, [&] { form.BkSkinMouseUpNotify(page.Code); }));
    QWidget* pageForm = PageForm(form, page.Code);
    ASSERT_NE(pageForm, nullptr);
    EXPECT_EQ(form.CurrentPage(), pageForm);
    EXPECT_TRUE(SkinHasArea(form, page.OwnArea));
    // BTN_SCH was there before the switch; its absence shows that the modify skin was replaced and
    // not merely added to.
    EXPECT_FALSE(SkinHasArea(form, "BTN_SCH"));
    QWidget* panel = PagePanel(form, page.Code);
    // A shown page does not appear as a window of its own: its panel becomes a child of the main
    // window, while CurrentPage() still names the page's form.
    EXPECT_EQ(panel->parentWidget(), &form);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(Control<QWidget>(form, "修改页")->isHidden());
    EXPECT_TRUE(Control<QComboBox>(form, "游戏进程")->isHidden());
    EXPECT_TRUE(Control<QComboBox>(form, "任务")->isHidden());

    // Choosing it again changes nothing; the modify page brings the window's own back.
    form.BkSkinMouseUpNotify(page.Code);
    EXPECT_EQ(form.CurrentPage(), pageForm);
    form.BkSkinMouseUpNotify("BTN_MOD");
    EXPECT_EQ(form.CurrentPage(), &form);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(Control<QWidget>(form, "修改页")->isHidden());
    EXPECT_FALSE(Control<QComboBox>(form, "游戏进程")->isHidden());
    EXPECT_TRUE(SkinHasArea(form, "BTN_SCH"));
}

// The test names drop the four characters of "BTN_", so "BTN_ATC" runs as "ATC".
INSTANTIATE_TEST_SUITE_P(Pages, PageSwitchTest,
                         ::testing::Values(TPageCase{"BTN_ATC", "BTN_GO"}, TPageCase{"BTN_SNA", "BTN_SAVEPIC"},
                                           TPageCase{"BTN_SET", "BTN_MOD"}),
                         [](const auto& info) { return std::string(info.param.Code).substr(4); });

TEST(Pages, ModifyButtonOnTheModifyPageReloadsNothing)
{
    TWindowUnderTest w;
    TZARNIIIForm& form = *w.Form;
    // A value written behind the window's back: reloading would take it, saving would
    // overwrite it.
    TSettingsStore settings;
    settings.WriteInteger(zarnkeys::Modify, zarnkeys::LockInterval, 333);
    const int interval = form.ModifyTable().LockInterval();
    // If the window already used 333, the checks below could not tell a reload from no reload.
    ASSERT_NE(interval, 333);

    form.BkSkinMouseUpNotify("BTN_MOD");
    EXPECT_EQ(form.CurrentPage(), &form);
    EXPECT_EQ(form.ModifyTable().LockInterval(), interval);
    // The fallback 0 differs from 333, so a lost key fails here just as an overwritten one does.
    EXPECT_EQ(settings.ReadInteger(zarnkeys::Modify, zarnkeys::LockInterval, 0), 333);
    EXPECT_TRUE(w.User.Asked.empty());
}

// A click on the tab of the page already shown leaves that tab lit, and the hot areas
// show the hand cursor.
TEST(Pages, TheCurrentPagesTabStaysDownWhenClicked)
{
    TWindowUnderTest w;
    TZARNIIIForm& form = *w.Form;
    EXPECT_EQ(Control<TSkinMap>(form, "界面")->BtnCursor(), Qt::PointingHandCursor);
    // BTN_MOD comes first because the window starts on that page, so its first notification is
    // already a repeat; BTN_SNA then covers a page that has to be switched to.
    for (const char* code : {"BTN_MOD", "BTN_SNA"}) {
        ASSERT_TRUE(RunGuarded(w.User, [&] { form.BkSkinMouseUpNotify(code); }));
        // Looks the area up afresh on each call, so no pointer into the skin's list is held across
        // a click that might reload the skin.
        const auto tab = [&]() -> const HotAreaInfoRec* {
            for (const HotAreaInfoRec& area : Control<TSkinMap>(form, "界面")->Skin().HotAreas())
                if (area.Name == QLatin1String(code)) return &area;
            return nullptr;
        };
        ASSERT_NE(tab(), nullptr);
        ASSERT_TRUE(tab()->Down) << code;
        QPolygon outline;
        for (const QPoint& p : tab()->Points) outline << p;
        // The middle of the bounding box is the click point, which works as long as the tab's
        // outline covers its own middle.
        const QPoint centre = outline.boundingRect().center();
        QTest::mouseMove(Control<TSkinMap>(form, "界面"), centre);
        QTest::mouseClick(Control<TSkinMap>(form, "界面"), Qt::LeftButton, {}, centre);
        EXPECT_TRUE(tab()->Down) << code;
    }
    EXPECT_TRUE(w.User.Errors.empty());
}

TEST(Pages, PicturePageAndBackKeepsTheTaskResultsAndTable)
{
    TWindowUnderTest w;
    TZARNIIIForm& form = *w.Form;
    TDemoGame game({"--gold", "734215"});
    ASSERT_TRUE(form.PickProcess(game.Pid()));
    w.Search("734215");
    // Other places in the game may hold the same number, so the test asks for at least one result
    // and later compares with the count it got.
    const uint32_t found = form.Session()->ResultCount();
    ASSERT_GE(found, 1u);
    Control<QTreeView>(form, "搜索结果")->selectionModel()->select(form.SearchBar().ResultModel().index(0, 0),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form.AddResultToTable();
    ASSERT_EQ(form.ModifyTable().Table().Count(), 1u);
    // Kept to compare identity: after the round trip the window must hold the same session object,
    // not an equal new one.
    TSearchSession* session = form.Session();

    form.BkSkinMouseUpNotify("BTN_SNA");
    ASSERT_EQ(form.CurrentPage(), &form.SnapPage());
    // Search commands are the modify page's: a search with an empty box would ask.
    Control<QLineEdit>(form, "查找")->clear();
    w.User.Asked.clear();
    // BTN_NEW would move to task 1 and BTN_DEL would ask before deleting, so an empty Asked and
    // task 0 together show that none of the four commands ran.
    for (const char* code : {"BTN_SCH", "BTN_AGA", "BTN_NEW", "BTN_DEL"}) form.BkSkinMouseUpNotify(code);
    EXPECT_TRUE(w.User.Asked.empty());
    EXPECT_EQ(form.CurrentTask(), 0u);

    form.BkSkinMouseUpNotify("BTN_MOD");
    EXPECT_EQ(form.CurrentPage(), &form);
    EXPECT_EQ(form.Session(), session);
    EXPECT_EQ(form.Session()->ResultCount(), found);
    EXPECT_EQ(form.SearchBar().ResultModel().rowCount(), static_cast<int>(found));
    EXPECT_EQ(form.ModifyTable().Table().Count(), 1u);
    EXPECT_EQ(form.ProcStream()->ProcessID(), game.Pid());

    // Back on the modify page the same button searches again.
    RunGuarded(w.User, [&] { form.BkSkinMouseUpNotify("BTN_SCH"); });
    // The counterpart to the silence above: the box is still empty, and now the same button does
    // ask. The page made the difference, not the input.
    ASSERT_EQ(w.User.Asked.size(), 1u);
    EXPECT_EQ(w.User.Asked[0].Text, U("请先在搜索框中输入要搜索的内容!"));
}

TEST(Pages, PageCommandsActOnTheirOwnPage)
{
    TWindowUnderTest w;
    TZARNIIIForm& form = *w.Form;
    form.BkSkinMouseUpNotify("BTN_SNA");
    TZARNSnapForm& snap = form.SnapPage();
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(Qt::red);
    snap.SetPicture(picture);
    form.BkSkinMouseUpNotify("BTN_CLEAR");
    // A cleared picture may be a null image or one without size; both count as empty.
    EXPECT_TRUE(snap.Picture().isNull() || snap.Picture().size().isEmpty());

    // The picture page's command does nothing on another page.
    snap.SetPicture(picture);
    form.BkSkinMouseUpNotify("BTN_SET");
    form.BkSkinMouseUpNotify("BTN_CLEAR");
    // Clearing would leave no 40 by 30 picture, so comparing sizes is enough.
    EXPECT_EQ(snap.Picture().size(), picture.size());
}

TEST(Pages, GuideUpdateFromTheSettingsPageShowsItsProgressOverTheMainWindow)
{
    // A server that takes connections and never answers keeps the update running.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname() below
    // reads it back for the ini file.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nobody calls accept(): the kernel completes connections from the backlog by itself, so the
    // client connects and then waits for a reply.
    ASSERT_EQ(::listen(silent, 4), 0);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);

    TWindowUnderTest w;
    TZARNIIIForm& form = *w.Form;
    // The folder exists only once the window is built, so the server's address is written after
    // the start but before the update is begun. Closing the file flushes it for the reader.
    QFile ini(w.Env.Folder() + "zarn.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray("DownGamUrl=http://127.0.0.1:") + QByteArray::number(ntohs(addr.sin_port)) + "\r\n");
    ini.close();
    form.BkSkinMouseUpNotify("BTN_SET");
    form.SetupPage().SpeedButton3Click();
    // The guide page was never chosen; the click on the setup page must have created it.
    ASSERT_TRUE(form.HasPage("BTN_ATC"));
    TZARNDedaRudForm& guide = form.GuidePage();
    WaitFor([&] { return guide.ProgressBox() != nullptr; });
    ASSERT_NE(guide.ProgressBox(), nullptr);
    // The setup page is the one shown, so the progress box has to hang on the main window to be
    // seen, not on the hidden guide page.
    EXPECT_EQ(guide.ProgressBox()->parentWidget(), &form);
    // The server never replies, so the update ends by cancelling. The wait lets it finish before
    // the socket and the window go away.
    guide.CancelUpdate();
    WaitFor([&] { return !guide.UpdateRunning(); });
    EXPECT_FALSE(guide.UpdateRunning());
    ::close(silent);
}

TEST(Pages, WithoutX11TheWindowSaysOnceThatHotkeysNeedIt)
{
    TWindowUnderTest w;
    EXPECT_TRUE(w.ToldNoX11);
    EXPECT_FALSE(w.Form->OverGame().HotKeys().IsOpen());
    // The fixture took the start message out of Asked, so a match here would be a second one.
    for (const TAsked& asked : w.User.Asked) EXPECT_NE(asked.Text, THotKeyWatcher::NoX11Message());
    // Restoring the hotkey defaults on the setup page grabs nothing and says nothing more.
    w.Form->BkSkinMouseUpNotify("BTN_SET");
    w.Form->SetupPage().SpeedButton1Click();
    for (const TAsked& asked : w.User.Asked) EXPECT_NE(asked.Text, THotKeyWatcher::NoX11Message());
}

TEST(Pages, ASkinThatCannotBeLoadedLeavesTheNewPageCurrentAndEmpty)
{
    // A program folder with the modify skin only.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("gam");
    QDir(dir.path()).mkpath("cfg");
    QDir(dir.path()).mkpath("skins");
    // The form can open on this skin, while the picture page's skin is absent and its load must
    // fail. TWindowUnderTest is no use here, as its folder links all the skins.
    ASSERT_TRUE(QFile::link(QStringLiteral(ZARN_PROGRAM_DIR "/skins/modify"), dir.path() + "/skins/modify"));
    qputenv("ZARN_HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").toUtf8());
    qunsetenv("DISPLAY");
    TFakeUser user;
    TZARNIIIForm form(&user);

    EXPECT_FALSE(RunGuarded(user, [&] { form.BkSkinMouseUpNotify("BTN_SNA"); }));
    EXPECT_EQ(user.Errors.size(), 1u);
    ASSERT_EQ(form.CurrentPage(), &form.SnapPage());
    EXPECT_TRUE(Control<QWidget>(form, "修改页")->isHidden());
    // The page became current although its skin failed, but its panel was not handed to the
    // window.
    EXPECT_NE(form.SnapPage().BasePanel->parentWidget(), &form);

    // Chosen again: already current, nothing more happens.
    EXPECT_TRUE(RunGuarded(user, [&] { form.BkSkinMouseUpNotify("BTN_SNA"); }));
    EXPECT_EQ(user.Errors.size(), 1u);
    EXPECT_NE(form.SnapPage().BasePanel->parentWidget(), &form);

    form.BkSkinMouseUpNotify("BTN_MOD");
    EXPECT_EQ(form.CurrentPage(), &form);
    EXPECT_FALSE(Control<QWidget>(form, "修改页")->isHidden());
}

}  // namespace

namespace {

struct THookCase {
    const char* Name;
    uint32_t Key;
    uint32_t Flags;
    // 1 when the press was taken as a hotkey, 0 when it was left alone and the page stays.
    int Answer;
    const char* Page;  // the page shown afterwards
    bool BackgroundShown;
};

class HookKeyTest : public ::testing::TestWithParam<THookCase> {};

TEST_P(HookKeyTest, TheDefaultHotkeysOverAnotherWindow)
{
    const THookCase& c = GetParam();
    TWindowUnderTest w;
    TBackgroundForm background;
    w.Form->OverGame().SetBackground(&background);
    // Start on the setup page, so that both hotkeys have a page to switch from.
    w.Form->BkSkinMouseUpNotify("BTN_SET");
    // The cases describe presses made while some other window is in front, so that has to hold
    // before the key is sent.
    ASSERT_FALSE(OwnWindowInFront());

    EXPECT_EQ(w.Form->OverGame().WMHookKey({c.Key, c.Flags, false}), c.Answer);
    // The modify page is the form itself, which PageForm does not know; it would return the setup
    // page for BTN_MOD.
    EXPECT_EQ(w.Form->CurrentPage(), std::string(c.Page) == "BTN_MOD" ? w.Form.get() : PageForm(*w.Form, c.Page));
    EXPECT_EQ(background.isVisible(), c.BackgroundShown);
    // Nothing in front was recorded as the game: going back only hides the picture.
    w.Form->OverGame().ReturnToGame();
    EXPECT_FALSE(background.isVisible());
    EXPECT_EQ(w.Form->OverGame().GameWnd(), 0u);
    EXPECT_TRUE(w.User.Errors.empty());
}

// A held mouse button does not matter, but an extra Ctrl or Shift makes it another key: multiply
// with MK_LBUTTON answers 1, with MK_CONTROL 0. Only the modify hotkey brings up the background.
INSTANTIATE_TEST_SUITE_P(
    Pages, HookKeyTest,
    ::testing::Values(THookCase{"KeypadMultiply", hotkey::VK_MULTIPLY, 0, 1, "BTN_MOD", true},
                      THookCase{"KeypadMultiplyWithAMouseButton", hotkey::VK_MULTIPLY, hotkey::MK_LBUTTON, 1,
                                "BTN_MOD", true},
                      THookCase{"CtrlKeypadMultiply", hotkey::VK_MULTIPLY, hotkey::MK_CONTROL, 0, "BTN_SET", false},
                      THookCase{"Slash", hotkey::VK_OEM_2, 0, 1, "BTN_SNA", false},
                      THookCase{"ShiftSlash", hotkey::VK_OEM_2, hotkey::MK_SHIFT, 0, "BTN_SET", false},
                      THookCase{"OtherKey", 'A', 0, 0, "BTN_SET", false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Pages, AHotkeyChangedInTheSettingsAppliesAtTheNextPress)
{
    TWindowUnderTest w;
    TSettingsStore settings;
    // The setting packs key and modifier into one integer with scCtrl, while a press reports Ctrl
    // apart as MK_CONTROL. The window is told nothing of this write, so the new value has to be
    // picked up by the press itself.
    settings.WriteInteger(zarnkeys::Modify, zarnkeys::ModifyHotKey, hotkey::VK_DIVIDE | hotkey::scCtrl);
    EXPECT_EQ(w.Form->OverGame().WMHookKey({hotkey::VK_MULTIPLY, 0, false}), 0);
    EXPECT_EQ(w.Form->OverGame().WMHookKey({hotkey::VK_DIVIDE, 0, false}), 0);
    EXPECT_EQ(w.Form->OverGame().WMHookKey({hotkey::VK_DIVIDE, hotkey::MK_CONTROL, false}), 1);
}

}  // namespace

namespace {

TEST(Pages, KeysPressedOnTheX11DisplayReachTheHotkeys)
{
    if (!XvfbServer::Installed()) GTEST_SKIP() << "no Xvfb";
    XvfbServer server;
    ASSERT_TRUE(server.Start(61, 65)) << "no free display";
    TModifierEnvironment env;
    // Must follow the environment, whose constructor unsets DISPLAY, and come before the form,
    // which looks for the display as it is built.
    qputenv("DISPLAY", QByteArray::fromStdString(server.Display()));
    TFakeUser user;
    TZARNIIIForm form(&user);
    qunsetenv("DISPLAY");
    ASSERT_TRUE(form.OverGame().HotKeys().IsOpen());
    EXPECT_TRUE(user.Asked.empty());
    form.BkSkinMouseUpNotify("BTN_SET");
    QWidget* setup = form.CurrentPage();

    std::vector<quint32> keys;
    QObject::connect(&form.OverGame().HotKeys(), &THotKeyWatcher::HookKey,
                     [&](const hotkey::THookKeyParams& p, quint32) { keys.push_back(p.WParam); });

    // More modifiers than the hotkey has: nothing. Presses arrive in the order typed, so
    // once the plain key has switched the page, the Ctrl one has had its chance.
    ASSERT_TRUE(server.Run({"xdotool", "key", "ctrl+KP_Multiply"}));
    ASSERT_TRUE(server.Run({"xdotool", "key", "KP_Multiply"}));
    // The page is still the old one because the presses are handled only when the event loop runs,
    // which the wait below does.
    EXPECT_EQ(form.CurrentPage(), setup);
    EXPECT_TRUE(WaitFor([&] { return form.CurrentPage() == &form; }));
    // One entry for two presses: the one with Ctrl was never reported.
    EXPECT_EQ(keys, std::vector<quint32>{106});
    ASSERT_TRUE(server.Run({"xdotool", "key", "slash"}));
    // HasPage is asked first, so SnapPage() is not touched until the hotkey has created the page.
    EXPECT_TRUE(WaitFor([&] { return form.HasPage("BTN_SNA") && form.CurrentPage() == &form.SnapPage(); }));
    EXPECT_TRUE(user.Errors.empty());
}

}  // namespace

TEST(Pages, AGameRunsInsideTheTerminalThatStartedIt)
{
    TDemoGame game;
    // The test started the game, so the test is its parent and the test's own parent is one step
    // further up; both count. The reverse direction, a process with itself, and pid 0 do not.
    EXPECT_TRUE(TGameOverScreen::RunsInside(game.Pid(), getpid()));
    EXPECT_TRUE(TGameOverScreen::RunsInside(game.Pid(), getppid()));
    EXPECT_FALSE(TGameOverScreen::RunsInside(getpid(), game.Pid()));
    EXPECT_FALSE(TGameOverScreen::RunsInside(game.Pid(), game.Pid()));
    EXPECT_FALSE(TGameOverScreen::RunsInside(0, getpid()));
}
