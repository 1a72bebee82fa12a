// zarn-icongen: draws the application icons of ZARNIII and Tessel into
// OUT/SIZE/org.vexa.NAME.png for the hicolor theme sizes.

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// A transparent square of `size` with a rounded background from `top` to `bottom` in
// colour, and `front` drawn over it.
template <typename Front>
QImage Icon(int size, QColor top, QColor bottom, Front front)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    QPainterPath path;
    const qreal m = size / 16.0;
    path.addRoundedRect(QRectF(m, m, size - 2 * m, size - 2 * m), size / 6.0, size / 6.0);
    p.fillPath(path, g);
    p.setPen(QPen(QColor(255, 255, 255, 90), size / 48.0));
    p.drawPath(path);
    front(p);
    p.end();
    return image;
}

QImage Modifier(int size)
{
    // A bold Z over a rising bar chart: values found and raised.
    return Icon(size, QColor(0xE0, 0x50, 0x30), QColor(0x80, 0x10, 0x10), [size](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 220, 120, 160));
        for (int i = 0; i < 3; ++i) {
            const qreal w = size / 8.0, h = size * (0.2 + 0.15 * i);
            p.drawRect(QRectF(size * 0.22 + i * size * 0.2, size * 0.82 - h, w, h));
        }
        QFont font("DejaVu Sans");
        font.setBold(true);
        font.setPixelSize(size * 0.62);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "Z");
    });
}

QImage SaveEditor(int size)
{
    // A grid of hexadecimal cells with one highlighted.
    return Icon(size, QColor(0x40, 0x80, 0xD0), QColor(0x10, 0x30, 0x70), [size](QPainter& p) {
        const qreal cell = size / 6.0, origin = size / 6.0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const bool mark = r == 1 && c == 2;
                p.setPen(Qt::NoPen);
                p.setBrush(mark ? QColor(255, 210, 80) : QColor(255, 255, 255, 70 + 30 * ((r + c) % 2)));
                p.drawRoundedRect(QRectF(origin + c * cell + cell * 0.08, origin + r * cell + cell * 0.08,
                                         cell * 0.84, cell * 0.84),
                                  cell * 0.15, cell * 0.15);
            }
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarn-icongen OUT\n");
        return 2;
    }
    for (const int size : {48, 128}) {
        const QString dir = QString::fromLocal8Bit(argv[1]) + "/" + QString::number(size);
        QDir().mkpath(dir);
        if (!Modifier(size).save(dir + "/org.vexa.ZarnIII.png") || !SaveEditor(size).save(dir + "/org.vexa.Tessel.png")) {
            std::fprintf(stderr, "zarn-icongen: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
