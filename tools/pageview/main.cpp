// pageview: hosts the picture page or the setup page in a window of its own, to try them
// and take screenshots until the main window carries them. With --skin the host wears
// the page's skin, as in the main window; otherwise it is a plain dark window. With
// --hotkeys the two configured hotkeys are grabbed: the picture hotkey captures the
// window in front into the picture page, and each press is printed.
//
//   pageview --page snap|setup [--skin] [--home DIR] [--settings FILE] [--folder DIR]
//            [--picture FILE] [--capture WINDOW] [--stretch] [--popup] [--hotkeys]
//            [--pos X,Y] [--shot out.png] [--delay MS]

#include "capture/CSnap.h"
#include "skin/SkinMap.h"
#include "capture/WindowCapture.h"
#include "ui/EventGuard.h"
#include "hotkey/HookKey.h"
#include "hotkey/HotKeyWatcher.h"
#include "core/Exceptions.h"
#include "settings/SettingsStore.h"
#include "setup/uZARNIIISetup.h"

#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QImageReader>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "../common/WindowShot.h"

int main(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows the picture page or the setup page in a window of its own.");
    parser.addHelpOption();
    const QCommandLineOption pageOpt("page", "snap or setup", "page", "snap");
    const QCommandLineOption homeOpt("home", "program folder holding skins/", "dir", QStringLiteral(ZARN_PROGRAM_DIR));
    const QCommandLineOption skinOpt("skin", "wear the page's skin (skins/snappic or skins/setup)");
    const QCommandLineOption settingsOpt("settings", "settings file (default: the user's)", "file");
    const QCommandLineOption folderOpt("folder", "picture page: show <dir> in the file list", "dir");
    const QCommandLineOption pictureOpt("picture", "picture page: show the picture <file>", "file");
    const QCommandLineOption captureOpt("capture", "picture page: capture window <id> (0: the one in front)", "id");
    const QCommandLineOption stretchOpt("stretch", "picture page: stretch the picture");
    const QCommandLineOption hotkeysOpt("hotkeys", "grab the configured hotkeys and report their presses");
    const QCommandLineOption shotOpt("shot", "save a screenshot to <file> and quit", "file");
    const QCommandLineOption delayOpt("delay", "milliseconds before the screenshot", "ms", "800");
    const QCommandLineOption popupOpt("popup", "picture page: open the folder drop-down before the screenshot");
    const QCommandLineOption posOpt("pos", "window position <x,y>", "x,y", "40,40");
    parser.addOptions({pageOpt, homeOpt, skinOpt, settingsOpt, folderOpt, pictureOpt, captureOpt, stretchOpt,
                       hotkeysOpt, shotOpt, delayOpt, posOpt, popupOpt});
    parser.process(app);

    const QString home = QDir(parser.value(homeOpt)).absolutePath() + u'/';
    // Anything but "setup" selects the picture page, a mistyped name included.
    const bool snapPage = parser.value(pageOpt) != QLatin1String("setup");
    // The page and every settings store opened below get this same name, so they work on the same
    // settings.
    const std::string settingsFile = parser.value(settingsOpt).toStdString();

    QWidget host;
    host.setWindowTitle(QString::fromUtf8(snapPage ? "ZarnIII 游戏抓图" : "ZarnIII 程序设置"));
    std::unique_ptr<TSkinMap> skin;
    if (parser.isSet(skinOpt)) {
        skin = std::make_unique<TSkinMap>(&host);
        try {
            // Each page has its own skin, and a failed load ends the tool before the window is
            // shown.
            skin->LoadSkin(home + (snapPage ? "skins/snappic/snappic.ini" : "skins/setup/setup.ini"));
        } catch (const Exception& e) {
            std::fprintf(stderr, "pageview: %s\n", e.what());
            return 1;
        }
    } else {
        host.resize(604, 443);
        host.setAutoFillBackground(true);
        QPalette p = host.palette();
        p.setColor(QPalette::Window, QColor(0x14, 0x1a, 0x16));
        host.setPalette(p);
    }

    // Exactly one of the two is created; the other stays null, and the later steps test the
    // pointers to skip what does not fit the page. Both are declared after host and skin and so
    // are destroyed before them.
    std::unique_ptr<TZARNSnapForm> snap;
    std::unique_ptr<TZARNSetupForm> setup;
    // Grabs nothing by itself: the hook is opened only with --hotkeys, further down.
    THotKeyWatcher watcher;
    // Opens a fresh store on each call, so a repeated call picks up the keys as they are
    // configured by then. Needs an open hook; both callers see to that.
    const auto grabKeys = [&] {
        TSettingsStore store(settingsFile);
        const auto modifyKey = static_cast<uint32_t>(store.ReadInteger(zarnkeys::Modify, zarnkeys::ModifyHotKey,
                                                                       zarnkeys::ModifyHotKeyDefault));
        const auto snapKey = static_cast<uint32_t>(store.ReadInteger(zarnkeys::Snap, zarnkeys::SnapHotKey,
                                                                     zarnkeys::SnapHotKeyDefault));
        // SetHotKeys returns the keys it could not grab. Each is printed and the tool carries on
        // with the rest.
        for (const uint32_t failed : watcher.SetHotKeys(modifyKey, snapKey))
            std::printf("cannot grab %u\n", failed);
        // Output to a pipe is buffered in blocks; without the flush a reading script would see
        // these lines late.
        std::fflush(stdout);
    };

    if (snapPage) {
        snap = std::make_unique<TZARNSnapForm>(settingsFile);
        snap->AttachToMainWindow(&host);
        if (parser.isSet(folderOpt)) snap->ShowFolder(parser.value(folderOpt));
        // An unreadable file yields a null image, which is passed to the page like any other.
        if (parser.isSet(pictureOpt)) snap->SetPicture(QImageReader(parser.value(pictureOpt)).read());
        // Stretching goes through the page's own click handler, after the picture has been set.
        if (parser.isSet(stretchOpt)) snap->Label3Click();
    } else {
        setup = std::make_unique<TZARNSetupForm>(settingsFile);
        setup->AttachToMainWindow(&host);
        setup->HotKeysChanged = [&] {
            // Without --hotkeys the hook is closed, and new settings must not start grabbing keys.
            if (watcher.IsOpen()) grabKeys();
        };
    }
    if (skin) {
        skin->OnMouseUpNotify = [&](const QString& id, TMouseButton, TShiftState, int, int) {
            if (id == QLatin1String("BTN_CLO")) host.close();
            if (id == QLatin1String("BTN_MIN")) host.showMinimized();
            // Receives every id, the close and minimize buttons included, and only when the
            // picture page is shown.
            if (snap) snap->RunCommand(id);
        };
    }

    // A missing or unreadable part counts as 0: "100,60" moves to 100,60, but "100" alone to
    // 100,0.
    const QStringList pos = parser.value(posOpt).split(u',');
    host.move(pos.value(0).toInt(), pos.value(1).toInt());
    host.show();
    // The page is shown after its host, once the position is set.
    if (snap) snap->ShowPage();
    if (setup) setup->ShowPage();

    if (parser.isSet(hotkeysOpt)) {
        // Failing to open the hook is not fatal: the message is printed and the page runs without
        // hotkeys.
        if (!watcher.OpenHook()) {
            std::printf("%s\n", qPrintable(THotKeyWatcher::NoX11Message()));
        } else {
            // Pass-through is on while this application is active and goes off again when it loses
            // the focus. Both connections are made before the keys are grabbed, so the first press
            // already finds its handler.
            QObject::connect(&app, &QGuiApplication::applicationStateChanged, &watcher,
                             [&](Qt::ApplicationState state) { watcher.SetPassThrough(state == Qt::ApplicationActive); });
            QObject::connect(&watcher, &THotKeyWatcher::HookKey, &host,
                             [&](const hotkey::THookKeyParams& params, quint32) {
                                 // Read again at every press, so a change made on the setup page,
                                 // or by another program writing the file, counts from the next
                                 // press on. Entries not in the file take their defaults.
                                 TSettingsStore store(settingsFile);
                                 // The decision is made entirely by WMHookKeyAction, from the
                                 // press, both configured keys, the popup setting and whether a
                                 // window of ours is in front. This tool acts on Snap alone;
                                 // Modify and Answer are only printed.
                                 const hotkey::THookKeyAction action = hotkey::WMHookKeyAction(
                                     params,
                                     static_cast<uint32_t>(store.ReadInteger(zarnkeys::Modify, zarnkeys::ModifyHotKey,
                                                                             zarnkeys::ModifyHotKeyDefault)),
                                     static_cast<uint32_t>(store.ReadInteger(zarnkeys::Snap, zarnkeys::SnapHotKey,
                                                                             zarnkeys::SnapHotKeyDefault)),
                                     store.ReadBool(zarnkeys::Snap, zarnkeys::PopupAtOnce, zarnkeys::PopupAtOnceDefault),
                                     OwnWindowInFront());
                                 std::printf("hook key %u flags %u alt %d: modify %d snap %d answer %d\n",
                                             params.WParam, params.LParam, params.AltDown ? 1 : 0,
                                             action.Modify ? 1 : 0, action.Snap ? 1 : 0, action.Answer);
                                 std::fflush(stdout);
                                 // On the setup page there is nowhere to put a picture, so a press
                                 // is reported and nothing is captured.
                                 if (action.Snap && snap) {
                                     QImage picture;
                                     CaptureWindow(ForegroundWindow(), picture);
                                     snap->SetPicture(picture);
                                 }
                             });
            grabKeys();
        }
    }

    if (parser.isSet(captureOpt) && snap) {
        bool ok = false;
        // Base 0 takes the number's form from its prefix: "0x10" is 16, "16" is 16, and "020" is
        // 16 as octal.
        uint32_t window = parser.value(captureOpt).toUInt(&ok, 0);
        // `ok` tells a typed 0 from text that is no number, which also converts to 0: "0" becomes
        // the window in front, while "abc" stays 0 and goes to CaptureWindow as it is.
        if (ok && window == 0) window = ForegroundWindow();
        QImage picture;
        // A failure is reported without ending the tool. The picture is handed over either way,
        // and coming last it replaces one set by --picture.
        if (!CaptureWindow(window, picture)) std::fprintf(stderr, "pageview: cannot capture window %u\n", window);
        snap->SetPicture(picture);
    }

    // Half the delay leaves the drop-down time to appear before the shot: with 800, it opens at
    // 400 ms.
    if (parser.isSet(popupOpt) && snap)
        QTimer::singleShot(parser.value(delayOpt).toInt() / 2, &app, [&] { snap->ListPicPath->showPopup(); });
    if (parser.isSet(shotOpt)) {
        // The timer runs inside app.exec() below, so the parser and host it holds by reference are
        // still alive. It quits even when the file cannot be written.
        QTimer::singleShot(parser.value(delayOpt).toInt(), &app, [&] {
            const QString file = parser.value(shotOpt);
            if (!WindowScreenshot(host).save(file)) std::fprintf(stderr, "pageview: cannot write %s\n", qPrintable(file));
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
