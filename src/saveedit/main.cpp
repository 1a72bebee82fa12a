// Tessel: the save-file editor. The first command-line parameter names the file to load.
#include "platform/Leftovers.h"
#include "saveedit/uTesselor.h"
#include "ui/EventGuard.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace {

// Also the text of the manual page.
const char* const kHelp =
    "Usage: Tessel [FILE]\n"
    "Tessel, the hexadecimal editor for save files (Chinese interface). Opens FILE, shows\n"
    "its bytes as a grid of hexadecimal and characters (GB18030), edits them byte by byte\n"
    "or as typed values (byte, word, dword, single, double), finds byte patterns (F3,\n"
    "Shift+F3) and saves. A save replaces the file only once the new content is complete,\n"
    "and keeps its owner, mode, ACL and extended attributes. It runs while the window\n"
    "stays usable (the status bar shows its progress; its button stops it), keeps the\n"
    "holes of a sparse file, and on a filesystem with reflinks writes only the edited\n"
    "pages. A file that another program changed since it was opened is overwritten only\n"
    "after a question.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text and end\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/!vexa/zarn/3.0/tessel.ini  the window's placement\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    TGuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    // The interface is Chinese whatever the locale: Qt's own buttons ("是", "否", "取消") too.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    const QStringList files = QApplication::arguments().mid(1);
    // What a killed save of this file left beside it; nothing else in a folder of the user's.
    if (!files.isEmpty()) {
        const QFileInfo file(files.first());
        platform::RemoveDeadTemporaries(file.absolutePath().toStdString(), file.fileName().toStdString());
    }
    TTesselorForm form(nullptr, files);
    form.show();
    return QApplication::exec();
}
