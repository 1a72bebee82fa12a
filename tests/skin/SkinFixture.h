#pragma once
// A skin folder on disk for tests: solid-colour images, one colour per look, so the look
// of any pixel of the composed face can be read back.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QTemporaryDir>

enum class Look { Normal, Hover, Down, Disabled, Unknown };

class SkinFixture {
public:
    static constexpr int W = 100;
    static constexpr int H = 60;
    static QRgb ColorOf(Look l)
    {
        switch (l) {
        case Look::Normal: return qRgb(10, 10, 10);
        case Look::Hover: return qRgb(20, 200, 20);
        case Look::Down: return qRgb(30, 30, 230);
        case Look::Disabled: return qRgb(90, 90, 90);
        default: return qRgb(0, 0, 0);
        }
    }
    static Look LookOf(QRgb c)
    {
        for (Look l : {Look::Normal, Look::Hover, Look::Down, Look::Disabled})
            if ((c & 0xffffff) == (ColorOf(l) & 0xffffff)) return l;
        return Look::Unknown;
    }

    SkinFixture()
    {
        // The mask keeps everything but a white top-left 10 x 10 corner.
        QImage mask(W, H, QImage::Format_RGB32);
        mask.fill(Qt::black);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) mask.setPixel(x, y, qRgb(255, 255, 255));
        mask.save(Path("mask.bmp"));
        Solid(Look::Normal).save(Path("up.bmp"));
        Solid(Look::Hover).save(Path("on.png"));
        Solid(Look::Down).save(Path("down.bmp"));
        Solid(Look::Disabled).save(Path("off.bmp"));
    }

    QString Path(const QString& name) const { return Dir.filePath(name); }

    // Writes a skin file with the standard bitmap section and the given hot area text.
    QString Write(const QString& hotAreas, const QString& bitmaps = Bitmaps()) const
    {
        const QString file = Path("skin.ini");
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write((bitmaps + hotAreas).toUtf8());
        return file;
    }
    static QString Bitmaps()
    {
        return "[BITMAPINFO]\nMaskBitmap=mask.bmp\nMouseUpBitmap=up.bmp\nMouseDownBitmap=down.bmp\n"
               "MouseOnBitmap=on.png\nBtnDisableBitmap=off.bmp\n";
    }

private:
    static QImage Solid(Look l)
    {
        QImage img(W, H, QImage::Format_RGB32);
        img.fill(ColorOf(l));
        return img;
    }
    QTemporaryDir Dir;
};

// Three areas: A (10,10)-(30,30), B (20,20)-(40,40) overlapping A, T toggle (50,10)-(70,30).
inline const char* ThreeAreas =
    "[HOTAREAINFO]\nCount=3\n1=A|false||enable|hint A\n2=B\n3=T|true|off\n"
    "[A]\n1=10,10\n2=30,10\n3=30,30\n4=10,30\n"
    "[B]\n1=20,20\n2=40,20\n3=40,40\n4=20,40\n"
    "[T]\n1=50,10\n2=70,10\n3=70,30\n4=50,30\n";
