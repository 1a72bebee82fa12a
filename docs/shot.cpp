// Saves the screen (or a rectangle of it: x,y,w,h) of the X display as a PNG.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    if (argc > 2) {
        const QStringList r = QString(argv[2]).split(',');
        if (r.size() == 4) picture = picture.copy(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
    }
    return picture.save(argv[1]) ? 0 : 1;
}
