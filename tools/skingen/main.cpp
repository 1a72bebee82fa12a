// skingen: draws the program's four skins (mask, normal, hover, pressed and disabled
// images) and writes their skin files, into <output>/<skin>/.
//
//   skingen <output folder>

#include "SkinArt.h"
#include "SkinLayout.h"
#include "skin/SkinModel.h"

#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

namespace {

// The bitmap names must match the files main writes. Each button appears twice, as a numbered
// entry and as a section under its name, so names must be unique within a skin.
QString SkinFileText(const TSkinDef& skin)
{
    QString t;
    t += "[BITMAPINFO]\r\n";
    t += "MaskBitmap=mask.bmp\r\n";
    t += "MouseUpBitmap=normal.bmp\r\n";
    t += "MouseDownBitmap=down.bmp\r\n";
    t += "MouseOnBitmap=hover.bmp\r\n";
    t += "BtnDisableBitmap=disabled.bmp\r\n";
    t += "\r\n[HOTAREAINFO]\r\n";
    t += QString("Count=%1\r\n").arg(skin.Buttons.size());
    int i = 1;
    for (const TButtonDef& b : skin.Buttons) {
        // name | toggle | initial state | enabled | hint
        t += QString("%1=%2|%3|%4|enable|%5\r\n")
                 .arg(i++)
                 .arg(b.Name, b.Toggle ? "true" : "false", b.Down ? "on" : "off", b.Hint);
    }
    // Points are numbered from 1 in Polygon order; BTN_MOD starts with "1=246, 22" and "2=290,
    // 22".
    for (const TButtonDef& b : skin.Buttons) {
        t += QString("\r\n[%1]\r\n").arg(b.Name);
        int k = 1;
        for (const QPoint& pt : b.Polygon()) t += QString("%1=%2, %3\r\n").arg(k++).arg(pt.x()).arg(pt.y());
    }
    return t;
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
    // short write leaves an earlier file as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool WriteImage(const QString& path, const QImage& image)
{
    // 24-bit Windows bitmaps, as skin files traditionally name.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && image.convertToFormat(QImage::Format_RGB888).save(&file, "BMP") &&
           file.commit();
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before fonts can be used, even when painting into images.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: skingen <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The outline is the same for all skins, so one mask serves every folder.
    const QImage mask = PaintMask();
    for (const TSkinDef& skin : ProgramSkins()) {
        const QString dir = out.filePath(skin.Folder);
        if (!QDir().mkpath(dir)) {
            std::fprintf(stderr, "skingen: cannot create %s\n", qPrintable(dir));
            return 1;
        }
        const struct { const char* File; TLook Look; } faces[] = {
            {"normal.bmp", TLook::Normal}, {"hover.bmp", TLook::Hover},
            {"down.bmp", TLook::Down}, {"disabled.bmp", TLook::Disabled}};
        bool ok = WriteImage(dir + "/mask.bmp", mask);
        // After the first failure, && skips both the painting and the writing of the remaining
        // faces.
        for (const auto& f : faces) ok = ok && WriteImage(dir + "/" + f.File, PaintFace(skin, f.Look));
        const QString ini = dir + "/" + skin.Folder + ".ini";
        // The skin file goes last, and only once all its images are written.
        ok = ok && WriteBytes(ini, QByteArray::fromStdString(platform::EncodeText(SkinFileText(skin).toStdString())));
        if (!ok) {
            std::fprintf(stderr, "skingen: cannot write the skin in %s\n", qPrintable(dir));
            return 1;
        }
        // What we wrote must load.
        try {
            // The files are already committed here, so a failed load ends the run with status 1
            // but leaves them on disk, along with the skins finished before.
            TSkinModel check;
            check.LoadSkin(ini);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "skingen: %s does not load: %s\n", qPrintable(ini), e.what());
            return 1;
        }
    }
    return 0;
}
