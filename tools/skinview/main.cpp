// skinview: shows a skin file in a skinned window and prints the name of every hot area
// clicked. With --shot it sets up the requested looks, saves a screenshot and quits.
//
//   skinview [--shot out.png] [--hover NAME] [--press NAME] [--disable NAME]...
//            [--pos X,Y] [--delay MS] skin.ini

#include "core/Exceptions.h"
#include "skin/SkinMap.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <cstdio>

#include "../common/WindowShot.h"

namespace {

// A pixel inside the area: the centre of its bounding box when that is inside, else the
// first pixel found scanning the box.
bool InsidePoint(const HotAreaInfoRec& area, QPoint& at)
{
    if (area.Points.empty()) return false;
    QRect box;
    for (const QPoint& p : area.Points) box = box.united(QRect(p, QSize(1, 1)));
    if (PolygonContains(area.Points, box.center().x(), box.center().y())) {
        at = box.center();
        return true;
    }
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (PolygonContains(area.Points, x, y)) {
                at = QPoint(x, y);
                return true;
            }
    return false;
}

const HotAreaInfoRec* FindArea(const TSkinMap& map, const QString& name)
{
    for (const HotAreaInfoRec& area : map.Skin().HotAreas())
        if (area.Name == name) return &area;
    return nullptr;
}

void SendMouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(target->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

// The window on the screen with a margin around it, so the cut outline shows; without a
// screen to read (offscreen platform) the face itself with the cut parts transparent.
QImage Screenshot(QWidget& form, const TSkinMap& map)
{
    constexpr int margin = 16;
    QImage grabbed;
    if (GrabFromScreen(form, margin, grabbed)) return grabbed;
    QImage out(map.Skin().Work().size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setClipRegion(map.Skin().Outline().translated(margin, margin));
    p.drawImage(margin, margin, map.Skin().Work());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows a skin file and prints the hot areas clicked.");
    parser.addHelpOption();
    parser.addPositionalArgument("skin", "skin description file (.ini)");
    const QCommandLineOption shotOpt("shot", "save a screenshot to <file> and quit", "file");
    const QCommandLineOption hoverOpt("hover", "show hot area <name> hovered (with its hint)", "name");
    const QCommandLineOption pressOpt("press", "show hot area <name> pressed", "name");
    const QCommandLineOption disableOpt("disable", "disable hot area <name> (repeatable)", "name");
    const QCommandLineOption posOpt("pos", "window position <x,y>", "x,y", "40,40");
    const QCommandLineOption delayOpt("delay", "milliseconds before the screenshot", "ms", "600");
    parser.addOptions({shotOpt, hoverOpt, pressOpt, disableOpt, posOpt, delayOpt});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) parser.showHelp(2);

    // A plain grey window behind the skin, so screenshots show the cut outline.
    QWidget backdrop(nullptr, Qt::FramelessWindowHint);
    backdrop.setStyleSheet("background: #6b7480;");
    QWidget form;
    form.setWindowTitle("skinview");
    TSkinMap map(&form);
    map.SetBtnCursor(Qt::PointingHandCursor);
    try {
        map.LoadSkin(parser.positionalArguments().first());
    } catch (const Exception& e) {
        std::fprintf(stderr, "skinview: %s\n", e.what());
        return 1;
    }
    map.OnMouseUpNotify = [](const QString& id, TMouseButton, TShiftState, int, int) {
        if (!id.isEmpty()) std::printf("%s\n", id.toUtf8().constData());
        std::fflush(stdout);
    };
    map.OnDblClick = [] {
        std::printf("(double-click)\n");
        std::fflush(stdout);
    };

    const QStringList pos = parser.value(posOpt).split(',');
    if (pos.size() == 2) form.move(pos[0].toInt(), pos[1].toInt());
    if (parser.isSet(shotOpt)) {
        backdrop.setGeometry(form.geometry().adjusted(-40, -40, 40, 40));
        backdrop.show();
    }
    form.show();
    form.raise();

    if (!parser.isSet(shotOpt)) return app.exec();

    int status = 0;
    QTimer::singleShot(parser.value(delayOpt).toInt(), [&] {
        for (const QString& name : parser.values(disableOpt)) {
            if (FindArea(map, name) == nullptr) std::fprintf(stderr, "skinview: no hot area %s\n", qPrintable(name));
            map.SetHotAreaEnabled(name, false);
        }
        auto pointOf = [&](const QString& name, QPoint& at) {
            const HotAreaInfoRec* area = FindArea(map, name);
            if (area == nullptr || !InsidePoint(*area, at)) {
                std::fprintf(stderr, "skinview: no hot area %s\n", qPrintable(name));
                return false;
            }
            return true;
        };
        // The pointer goes there first; the looks are set once its crossing events are in.
        static QPoint hoverAt, pressAt;
        const bool hover = parser.isSet(hoverOpt) && pointOf(parser.value(hoverOpt), hoverAt);
        const bool press = parser.isSet(pressOpt) && pointOf(parser.value(pressOpt), pressAt);
        if (hover) QCursor::setPos(map.mapToGlobal(hoverAt));
        QTimer::singleShot(250, [&, hover, press] {
            if (hover) {
                SendMouse(&map, QEvent::MouseMove, hoverAt, Qt::NoButton, Qt::NoButton);
                if (map.Skin().ShowHint())
                    QToolTip::showText(map.mapToGlobal(hoverAt) + QPoint(12, 16), map.Skin().HintText(), &map);
            }
            if (press) SendMouse(&map, QEvent::MouseButtonPress, pressAt, Qt::LeftButton, Qt::LeftButton);
        });
        QTimer::singleShot(700, [&] {
            const QImage shot = Screenshot(form, map);
            if (!shot.save(parser.value(shotOpt))) {
                std::fprintf(stderr, "skinview: cannot write %s\n", qPrintable(parser.value(shotOpt)));
                status = 1;
            }
            app.quit();
        });
    });
    app.exec();
    return status;
}
