// Tessel: the save-file editor. The first command-line parameter names the file to load.
#include "ui/EventGuard.h"
#include "uTesselor.h"

#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char** argv)
{
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    // The interface is Chinese whatever the locale: Qt's own buttons ("是", "否", "取消") too.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    TTesselorForm form(nullptr, QApplication::arguments().mid(1));
    form.show();
    return QApplication::exec();
}
