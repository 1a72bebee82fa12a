// guidegen: draws the guide pages' background picture "backgnd.jpg": a quiet, dark,
// seamlessly tiling texture (the page view repeats it), so light text stays easy to read.
//
//   guidegen <output file>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include <cmath>
#include <cstdio>

namespace {

constexpr int Tile = 384;
constexpr double Pi = 3.14159265358979323846;

// Soft variation from a few waves whose periods divide the tile, so edges meet.
double Waves(int x, int y)
{
    struct Wave { int Fx, Fy; double Amp, Phase; };
    static const Wave waves[] = {
        {1, 0, 0.50, 0.3}, {0, 1, 0.45, 1.7}, {1, 1, 0.35, 2.2}, {2, -1, 0.25, 0.9},
        {3, 2, 0.15, 4.1}, {-2, 3, 0.12, 5.3}, {5, 1, 0.07, 2.8}, {1, -6, 0.06, 0.4},
    };
    double v = 0;
    for (const Wave& w : waves)
        v += w.Amp * std::sin(2 * Pi * (w.Fx * x + w.Fy * y) / Tile + w.Phase);
    return v;  // about -2..2
}

// Fine grain that also tiles: a hash of the position modulo the tile.
double Grain(int x, int y)
{
    unsigned h = static_cast<unsigned>((x % Tile) * 73856093u) ^ static_cast<unsigned>((y % Tile) * 19349663u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffu) / 255.0 - 0.5;
}

QImage Draw()
{
    QImage image(Tile, Tile, QImage::Format_RGB32);
    for (int y = 0; y < Tile; ++y) {
        for (int x = 0; x < Tile; ++x) {
            const double soft = Waves(x, y) / 2.0;  // -1..1
            // Faint diagonal weave, period 12 pixels in both directions.
            const int d1 = (x + y) % 12, d2 = (x - y + Tile) % 12;
            const double weave = (d1 == 0 ? 0.6 : 0.0) + (d2 == 0 ? 0.35 : 0.0);
            const double g = Grain(x, y);
            const double r = 9 + 3.0 * soft + 1.6 * weave + 2.0 * g;
            const double gr = 16 + 5.0 * soft + 3.0 * weave + 2.0 * g;
            const double b = 13 + 3.5 * soft + 2.0 * weave + 2.0 * g;
            image.setPixel(x, y, qRgb(qBound(0, int(std::lround(r)), 255), qBound(0, int(std::lround(gr)), 255),
                                      qBound(0, int(std::lround(b)), 255)));
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: guidegen <output.jpg>\n");
        return 2;
    }
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || !Draw().save(&file, "JPEG", 92) || !file.commit()) {
        std::fprintf(stderr, "guidegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
