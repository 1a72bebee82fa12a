// ZARNIII: the game memory modifier. One copy runs at a time; a second start brings the
// running copy's window to the front and ends.
#include "modifier/GameOverScreen.h"
#include "modifier/InstanceChannel.h"
#include "modifier/uValueEdit.h"
#include "modifier/uZARNIII.h"
#include "platform/SingleInstance.h"
#include "skin/uBkWnd.h"
#include "ui/EventGuard.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

int main(int argc, char* argv[])
{
    platform::TSingleInstanceLock lock(InstanceLockPath().toStdString());
    // A lock file that cannot be opened at all does not keep the program from starting.
    if (!lock.Owned() && !lock.Failed()) {
        QCoreApplication app(argc, argv);
        SendActivateMain(InstanceSocketPath());
        return 0;
    }

    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName("Zarn III");
    // The interface is Chinese whatever the locale: Qt's own buttons too, where Qt's
    // translations are installed.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TInstanceServer server;
    server.Listen(InstanceSocketPath());

    int result = 1;
    RunGuarded(*std::make_unique<TMessageBoxPrompt>(nullptr), [&] {
        auto mainForm = std::make_unique<TZARNIIIForm>();
        auto valueEditor = std::make_unique<TValueEditorForm>(mainForm.get());
        ValueEditorForm = valueEditor.get();
        auto background = std::make_unique<TBackgroundForm>(mainForm.get());
        mainForm->OverGame().SetBackground(background.get());
        server.OnActivateMain = [form = mainForm.get()] { form->WMActivateMain(); };

        mainForm->show();
        result = QApplication::exec();

        server.OnActivateMain = nullptr;
        mainForm->OverGame().SetBackground(nullptr);
        background.reset();
        ValueEditorForm = nullptr;
        valueEditor.reset();
        mainForm.reset();
    });
    lock.Release();
    return result;
}
