// guideview: hosts the guide page in a window of its own, to try it and take screenshots
// until the main window carries it. With --skin the host wears the guide page's skin,
// as in the main window; otherwise it is a plain dark window.
//
//   guideview [--home DIR] [--skin] [--find TEXT]... [--update] [--check-update]
//             [--popup] [--shot out.png] [--delay MS]

#include "guide/CDedaRud.h"
#include "guide/GuideSettings.h"
#include "skin/SkinMap.h"
#include "ui/EventGuard.h"
#include "core/Exceptions.h"

#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "../common/WindowShot.h"

int main(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows the walkthrough guide page in a window of its own.");
    parser.addHelpOption();
    const QCommandLineOption homeOpt("home", "program folder holding gam/, zarn.ini and backgnd.jpg", "dir",
                                     QStringLiteral(ZARN_PROGRAM_DIR));
    const QCommandLineOption skinOpt("skin", "wear the guide page's skin (skins/atckplan/atckplan.ini)");
    const QCommandLineOption findOpt("find", "type <text> into the search box and press Enter (repeatable)", "text");
    const QCommandLineOption updateOpt("update", "run the guide update at start");
    const QCommandLineOption checkOpt("check-update", "\"Check Update\" on: the first opening updates quietly");
    const QCommandLineOption popupOpt("popup", "open the search history before the screenshot");
    const QCommandLineOption shotOpt("shot", "save a screenshot to <file> and quit", "file");
    const QCommandLineOption delayOpt("delay", "milliseconds before the screenshot", "ms", "800");
    parser.addOptions({homeOpt, skinOpt, findOpt, updateOpt, checkOpt, popupOpt, shotOpt, delayOpt});
    parser.process(app);

    // Declared before the page, so it is destroyed after it; the flag is set before the page is
    // built.
    TGuideMemorySettings settings;
    settings.CheckUpdate = parser.isSet(checkOpt);
    // File names are appended directly, hence the closing slash: started in /opt/zarn, "--home
    // data" gives "/opt/zarn/data/" and the skin "/opt/zarn/data/skins/atckplan/atckplan.ini".
    QString home = QDir(parser.value(homeOpt)).absolutePath() + u'/';

    QWidget host;
    host.setWindowTitle(QString::fromUtf8("ZarnIII 游戏攻略"));
    // Stays null without --skin, which is how the code below tells the two looks apart.
    std::unique_ptr<TSkinMap> skin;
    if (parser.isSet(skinOpt)) {
        skin = std::make_unique<TSkinMap>(&host);
        // This runs before the event loop, so a failed load is caught here and ends the tool with
        // status 1 before a window appears.
        try {
            skin->LoadSkin(home + "skins/atckplan/atckplan.ini");
        } catch (const Exception& e) {
            std::fprintf(stderr, "guideview: %s\n", e.what());
            return 1;
        }
    } else {
        host.resize(640, 450);
        host.setAutoFillBackground(true);
        QPalette p = host.palette();
        p.setColor(QPalette::Window, QColor(0x14, 0x1a, 0x16));
        host.setPalette(p);
    }

    TZARNDedaRudForm page(settings, nullptr, home);
    page.AttachToMainWindow(&host);
    if (skin) {
        // Set only once the page exists, as the handler holds page and host by reference. Ids not
        // listed here do nothing.
        skin->OnMouseUpNotify = [&](const QString& id, TMouseButton, TShiftState, int, int) {
            if (id == QLatin1String("BTN_GO")) page.FindNext();
            if (id == QLatin1String("BTN_CLO")) host.close();
            if (id == QLatin1String("BTN_MIN")) host.showMinimized();
        };
    }
    // At 40,40 the 8 pixel margin of the screenshot begins at 32,32, still on the screen.
    host.move(40, 40);
    host.show();
    page.ShowPage();

    // The searches run in command line order before the event loop starts; with "--find a --find
    // b" the box ends up holding b.
    for (const QString& text : parser.values(findOpt)) {
        page.cmbDictInput->setEditText(text);
        page.FindNext();
    }
    // The zero timer puts the update off until app.exec() runs; with the page as context, it is
    // dropped if the page goes first.
    if (parser.isSet(updateOpt)) QTimer::singleShot(0, &page, [&page] { page.UpdateBtnClick(); });

    if (parser.isSet(shotOpt)) {
        // Text that is no number gives 0, so the shot is taken as soon as the loop runs. With the
        // default 800 the popup opens at 400 ms, leaving another 400 ms for it to be drawn.
        const int delay = parser.value(delayOpt).toInt();
        if (parser.isSet(popupOpt)) QTimer::singleShot(delay / 2, &page, [&page] { page.cmbDictInput->showPopup(); });
        QTimer::singleShot(delay, &app, [&] {
            const QString file = parser.value(shotOpt);
            // A failed save is only reported; the tool still quits, so a script waiting for it
            // does not hang.
            if (!WindowScreenshot(host).save(file)) std::fprintf(stderr, "guideview: cannot write %s\n", qPrintable(file));
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
