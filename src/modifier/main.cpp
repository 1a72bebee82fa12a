// ZARNIII: the game memory modifier. One copy runs at a time; a second start brings the
// running copy's window to the front and ends.
#include "modifier/GameOverScreen.h"
#include "modifier/InstanceChannel.h"
#include "modifier/uValueEdit.h"
#include "modifier/uZARNIII.h"
#include "platform/SingleInstance.h"
#include "session/Leftovers.h"
#include "skin/uBkWnd.h"
#include "ui/EventGuard.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Also the text of the manual page.
const char* const kHelp =
    "Usage: ZARNIII [--help]\n"
    "The ZarnIII game memory modifier (Chinese interface). Pick a running game in the\n"
    "process list, search its memory for a number the game shows (gold, hit points,\n"
    "ammunition), narrow the results as the number changes, then edit the values found or\n"
    "lock them. Tables are saved per game. Keypad * brings the window over the game, / takes\n"
    "a picture of the game window (X11).\n"
    "\n"
    "One copy runs at a time: a second start brings the running copy's window to the front.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text and end\n"
    "\n"
    "Files:\n"
    "  $XDG_DATA_HOME/zarn/ (~/.local/share/zarn/)\n"
    "      tables (gam/), snapshots, pictures (PIC/), guides; private to the user\n"
    "  $XDG_CONFIG_HOME/!vexa/zarn/3.0/settings.ini\n"
    "      the settings\n"
    "  /usr/share/zarn/\n"
    "      skins, shipped tables and guides\n"
    "  /usr/libexec/zarn/zarn-mem-helper\n"
    "      opens a game's memory where the kernel's Yama setting would refuse ZARNIII;\n"
    "      members of group zarn only\n"
    "\n"
    "Environment:\n"
    "  ZARN_HOME  another program folder (skins, gam/, zarn.ini), written in place\n";

}  // namespace

// Settles whether this process is the running copy before it builds any window. The help text
// comes first, so it needs neither the lock nor a display.
int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    platform::TSingleInstanceLock lock(InstanceLockPath().toStdString());
    // A lock file that cannot be opened at all does not keep the program from starting.
    if (!lock.Owned() && !lock.Failed()) {
        // Passing the request on needs no window, so a core application without the GUI is enough
        // here.
        QCoreApplication app(argc, argv);
        SendActivateMain(InstanceSocketPath());
        return 0;
    }

    // A second start that finds the lock held has already returned, so it does not reach this
    // cleanup.
    RemoveLeftovers();
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName("Zarn III");
    // The interface is Chinese whatever the locale: Qt's own buttons too, where Qt's
    // translations are installed.
    QTranslator qtTexts;
    // When the file is not found, load returns false and Qt's built-in texts stay.
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TInstanceServer server;
    server.Listen(InstanceSocketPath());

    // The exit code stays 1 unless the event loop runs and returns its own.
    int result = 1;
    // The temporary prompt lives until the end of this whole statement, so it is there for the
    // guard throughout start, event loop and teardown.
    RunGuarded(*std::make_unique<TMessageBoxPrompt>(nullptr), [&] {
        // The main form is made first because the other two forms take its pointer, and it is
        // destroyed last for the same reason.
        auto mainForm = std::make_unique<TZARNIIIForm>();
        ZARNIIIForm = mainForm.get();
        auto valueEditor = std::make_unique<TValueEditorForm>(mainForm.get());
        ValueEditorForm = valueEditor.get();
        auto background = std::make_unique<TBackgroundForm>(mainForm.get());
        BackgroundForm = background.get();
        mainForm->OverGame().SetBackground(background.get());
        // The server outlives the forms and this handler holds a bare pointer to one, so it is
        // cleared again before the form goes.
        server.OnActivateMain = [form = mainForm.get()] { form->WMActivateMain(); };

        mainForm->show();
        result = QApplication::exec();

        server.OnActivateMain = nullptr;
        // The form lets go of the background before that is destroyed, and each global pointer is
        // set to null before its object is deleted.
        mainForm->OverGame().SetBackground(nullptr);
        BackgroundForm = nullptr;
        background.reset();
        ValueEditorForm = nullptr;
        valueEditor.reset();
        mainForm.reset();
    });
    // Held until the forms are gone, so a new start cannot take the lock while this copy is still
    // tearing down its windows.
    lock.Release();
    return result;
}
