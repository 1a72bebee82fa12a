// Tessel: the save-file editor. The first command-line parameter names the file to load.
#include "EventGuard.h"
#include "uTesselor.h"

int main(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    TTesselorForm form(nullptr, QApplication::arguments().mid(1));
    form.show();
    return QApplication::exec();
}
