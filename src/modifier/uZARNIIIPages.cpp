// Main window: the four pages and their skins, the hotkeys over the game, going back to
// the game, and the tray icon.
#include "uZARNIII.h"

#include "DropDownCombo.h"
#include "ui/EventGuard.h"
#include "SkinMap.h"
#include "capture/CSnap.h"
#include "capture/WindowCapture.h"
#include "guide/CDedaRud.h"
#include "guide/GuideSettings.h"
#include "hotkey/HotKeyWatcher.h"
#include "memory/TaskList.h"
#include "platform/ProcessEnum.h"
#include "platform/X11Activation.h"
#include "settings/SettingsStore.h"
#include "settings/uZARNIIISetup.h"
#include "uBkWnd.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The window's pages: the skin button of each, its skin, and the page behind it.
struct TPageSlot {
    const char* Code;
    const char* Skin;
    TMainWindowPage& (*Page)(TZARNIIIForm& window);
};

const TPageSlot kPages[] = {
    {"BTN_MOD", "skins/modify/modify.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w; }},
    {"BTN_ATC", "skins/atckplan/atckplan.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w.GuidePage(); }},
    {"BTN_SNA", "skins/snappic/snappic.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w.SnapPage(); }},
    {"BTN_SET", "skins/setup/setup.ini", [](TZARNIIIForm& w) -> TMainWindowPage& { return w.SetupPage(); }},
};

const TPageSlot* PageOf(const QString& code)
{
    for (const TPageSlot& page : kPages)
        if (code == QLatin1String(page.Code)) return &page;
    return nullptr;
}

// Painting stays off while the controls of one page leave and the other's arrive.
class TUpdatesSuspended {
public:
    explicit TUpdatesSuspended(QWidget* w) : FWidget(w), FWasEnabled(w->updatesEnabled())
    {
        FWidget->setUpdatesEnabled(false);
    }
    ~TUpdatesSuspended() { FWidget->setUpdatesEnabled(FWasEnabled); }
    TUpdatesSuspended(const TUpdatesSuspended&) = delete;
    TUpdatesSuspended& operator=(const TUpdatesSuspended&) = delete;

private:
    QWidget* FWidget;
    bool FWasEnabled;
};

QIcon TrayPicture()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(QColor(0, 255, 0));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, "Z");
    return QIcon(pixmap);
}

}  // namespace

// ------------------------------------------------------------------------------ pages

TZARNDedaRudForm& TZARNIIIForm::GuidePage()
{
    if (!ZARNDedaRudForm) {
        if (!FGuideSettings) FGuideSettings = std::make_unique<TGuideStoreSettings>(FSettings->FileName());
        // Shipped guides from the program folder, the user's own and the rendered page in the data folder.
        ZARNDedaRudForm = std::make_unique<TZARNDedaRudForm>(*FGuideSettings, FPrompt, QString());
        ZARNDedaRudForm->SetHostWindow(this);
    }
    return *ZARNDedaRudForm;
}

TZARNSnapForm& TZARNIIIForm::SnapPage()
{
    if (!ZARNSnapForm) ZARNSnapForm = std::make_unique<TZARNSnapForm>(FSettings->FileName(), FPrompt);
    return *ZARNSnapForm;
}

TZARNSetupForm& TZARNIIIForm::SetupPage()
{
    if (ZARNSetupForm) return *ZARNSetupForm;
    ZARNSetupForm = std::make_unique<TZARNSetupForm>(FSettings->FileName(), FPrompt);
    TZARNSetupForm& setup = *ZARNSetupForm;
    setup.LoadModifySettings = [this] { LoadModifySettings(); };
    setup.SetSearchStep = [this](int step) {
        if (TStreamSearcher* searcher = Searcher()) searcher->SetStep(step);
    };
    setup.SetSaveLocked = [this](bool on) { FSaveLocked = on; };
    setup.LoadSnapSettings = [this] {
        if (ZARNSnapForm) ZARNSnapForm->LoadSnapSettings();
    };
    setup.HotKeysChanged = [this] { GrabHotKeys(); };
    setup.UpdateGuideNow = [this] { GuidePage().UpdateBtnClick(); };
    return setup;
}

void TZARNIIIForm::SwitchPage(const QString& code)
{
    const TUpdatesSuspended suspended(this);
    if (const TPageSlot* slot = PageOf(code)) {
        TMainWindowPage& page = slot->Page(*this);
        // The current page's tab is a toggle that a click has just put up: it stays down,
        // so one tab is always lit.
        if (&page == FCurrentPage) {
            BkSkin->SetHotAreaDown(code, true);
            return;
        }
        FCurrentPage->HidePage();
        FCurrentPage = &page;
        // A skin that cannot be loaded ends the switch here: the new page is current but
        // its controls stay away.
        BkSkin->LoadSkin(FExeDir + slot->Skin);
        page.AttachToMainWindow(this);
        page.ShowPage();
    } else if (code == "BTN_BAC") {
        ReturnToGame();
    } else if (code == "BTN_MIN") {
        showMinimized();
    } else if (code == "BTN_CLO") {
        close();
    }
}

// ---------------------------------------------------------------------------- hotkeys

void TZARNIIIForm::CreateHook()
{
    FHotKeys = new THotKeyWatcher(this);
    // Whose key a press is follows the X server's focus at the press, not our
    // application's state, which stays "active" after a focused window of ours went away.
    FHotKeys->SetOwnWindowTest(IsOwnWindow);
    FHotKeys->SetAnswer([this](const hotkey::THookKeyParams& params, bool own) {
        try {
            return HookKeyAnswer(params, own);
        } catch (...) {
            return 0;  // the game keeps its key
        }
    });
    connect(FHotKeys, &THotKeyWatcher::HookKey, this,
            [this](const hotkey::THookKeyParams& params, quint32, bool own) {
                RunGuarded(*FPrompt, [&] { WMHookKey(params, own); });
            });
    if (!FHotKeys->OpenHook()) {
        FPrompt->Ask(THotKeyWatcher::NoX11Message(), U("提示"), TPromptButtons::Ok, TPromptIcon::Information, TPromptAnswer::Ok);
        return;
    }
    GrabHotKeys();
}

void TZARNIIIForm::GrabHotKeys()
{
    using namespace zarnkeys;
    if (!FHotKeys || !FHotKeys->IsOpen()) return;
    FHotKeys->SetHotKeys(static_cast<uint32_t>(FSettings->ReadInteger(Modify, ModifyHotKey, ModifyHotKeyDefault)),
                         static_cast<uint32_t>(FSettings->ReadInteger(Snap, SnapHotKey, SnapHotKeyDefault)));
}

void TZARNIIIForm::PostShowOverGame()
{
    QTimer::singleShot(0, this, [this] { RunGuarded(*FPrompt, [&] { BringOverGame(); }); });
}

hotkey::THookKeyAction TZARNIIIForm::HookKeyAction(const hotkey::THookKeyParams& message, bool ownWindowInFront)
{
    using namespace zarnkeys;
    // Read at every press, so a change on the setup page applies at once.
    const auto modifyKey = static_cast<uint32_t>(FSettings->ReadInteger(Modify, ModifyHotKey, ModifyHotKeyDefault));
    const auto snapKey = static_cast<uint32_t>(FSettings->ReadInteger(Snap, SnapHotKey, SnapHotKeyDefault));
    const bool popUp = FSettings->ReadBool(Snap, PopupAtOnce, PopupAtOnceDefault);
    return hotkey::WMHookKeyAction(message, modifyKey, snapKey, popUp, ownWindowInFront);
}

int TZARNIIIForm::HookKeyAnswer(const hotkey::THookKeyParams& message, bool ownWindowInFront)
{
    return HookKeyAction(message, ownWindowInFront).Answer;
}

int TZARNIIIForm::WMHookKey(const hotkey::THookKeyParams& message) { return WMHookKey(message, OwnWindowInFront()); }

int TZARNIIIForm::WMHookKey(const hotkey::THookKeyParams& message, bool ownWindowInFront)
{
    const hotkey::THookKeyAction action = HookKeyAction(message, ownWindowInFront);
    const auto capture = [this] {
        QImage picture;
        CaptureWindow(ForegroundWindow(), picture);
        if (Background) Background->BkImage()->SetPicture(picture);
        return picture;
    };
    if (action.Modify) {
        // Full screen behind the window: the game's own picture, without its frame.
        QImage picture;
        CaptureWindowContent(ForegroundWindow(), picture);
        if (Background) Background->BkImage()->SetPicture(picture);
        PostShowOverGame();
        if (Background) {
            Background->show();
            // Hidden once by going back to the game, it would come back under the game.
            Background->raise();
        }
        SwitchPage("BTN_MOD");
        if (ZARNSnapForm) ZARNSnapForm->SetPicture(picture);
    }
    if (action.Snap) {
        SwitchPage("BTN_SNA");
        ZARNSnapForm->SetPicture(capture());
        if (action.PopUp) PostShowOverGame();
    }
    return action.Answer;
}

void TZARNIIIForm::BringOverGame()
{
    const uint32_t front = ForegroundWindow();
    if (front == 0 || IsOwnWindow(front)) return;
    FGameWnd = front;
    // Over a terminal, the game is the program in front in it.
    const auto pid = static_cast<int>(WindowGameProcess(platform::ReadWindowPid(front)));
    // The window manager activates us; no synthesised key presses.
    QTimer::singleShot(0, this, [this] { WMActivateMain(); });
    // A game started from a terminal runs inside the terminal's window: that window
    // stands for the game the task already works on.
    if (pid == 0 || (FSession && (FSession->ProcessID() == pid || RunsInside(FSession->ProcessID(), pid)))) return;
    RefreshProcessList();
    ProcessList->setCurrentIndex(ProcessList->findData(pid));
    ProcessListChange();
}

bool TZARNIIIForm::RunsInside(int pid, int ancestor)
{
    return pid > 0 && ancestor > 0 &&
           platform::IsDescendantOf(static_cast<uint32_t>(pid), static_cast<uint32_t>(ancestor));
}

void TZARNIIIForm::ReturnToGame()
{
    if (Background) Background->hide();
    // Before the first hotkey there is no game to go back to. Asked with the current
    // time: the key press that found the game may be long past.
    if (FGameWnd != 0) platform::RequestActivation(FGameWnd);
}

// ------------------------------------------------------------------------------- tray

void TZARNIIIForm::CreateTrayIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // A panel started after us: the icon appears once its tray is there.
        if (FTrayWatch == nullptr) {
            FTrayWatch = new QTimer(this);
            FTrayWatch->setInterval(2000);
            connect(FTrayWatch, &QTimer::timeout, this, [this] {
                if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
                FTrayWatch->stop();
                RunGuarded(*FPrompt, [&] { CreateTrayIcon(); });
            });
            FTrayWatch->start();
        }
        return;
    }
    if (RxTrayIcon1 != nullptr) return;
    RxTrayIcon1 = new QSystemTrayIcon(TrayPicture(), this);
    RxTrayIcon1->setToolTip(U("Zarn III -- 游戏修改工具"));
    PopupMenu2 = new QMenu(this);
    QAction* restore = PopupMenu2->addAction(U("主窗口还原(&R)"), this, [this] { ShowFromTray(); });
    QFont bold = restore->font();
    bold.setBold(true);
    restore->setFont(bold);  // the default item
    PopupMenu2->addAction(U("最小化(N)"), this, [this] { showMinimized(); });
    PopupMenu2->addSeparator();
    PopupMenu2->addAction(U("退出(&X)"), this, [this] { close(); });
    RxTrayIcon1->setContextMenu(PopupMenu2);
    connect(RxTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            RunGuarded(*FPrompt, [&] { RxTrayIcon1Click(); });
    });
    RxTrayIcon1->show();
}

void TZARNIIIForm::RxTrayIcon1Click()
{
    if (isMinimized()) ShowFromTray();
    else showMinimized();
}

void TZARNIIIForm::ShowFromTray()
{
    PostShowOverGame();
    // Up also when no other window is in front to be brought over.
    QTimer::singleShot(0, this, [this] { WMActivateMain(); });
}
