#include "skin/SkinRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// The range extends only upward from the key: key 200 with tolerance 10 matches 200 to 210 but not
// 199, and key 250 with tolerance 10 stops at 255.
bool InRange(int value, int key, int tolerance)
{
    return value >= key && value <= std::min(255, key + tolerance);
}

// Winding crossings of the horizontal line through pixel centres of row y: the x of each
// crossing and +1 / -1 for an edge going down / up.
void RowCrossings(const std::vector<QPoint>& points, double yc, std::vector<std::pair<double, int>>& out)
{
    out.clear();
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const QPoint a = points[i];
        const QPoint b = points[(i + 1) % n];
        // A horizontal edge has no single crossing, and skipping it also keeps by - ay from being
        // zero in the division below.
        if (a.y() == b.y()) continue;
        const double ay = a.y(), by = b.y();
        if ((ay <= yc && by > yc) || (by <= yc && ay > yc)) {
            // For an edge from (10, 0) to (20, 10) and yc = 2.5 this gives x = 10 + 2.5 * 10 / 10
            // = 12.5, recorded with +1 because y grows.
            const double x = a.x() + (yc - ay) * (static_cast<double>(b.x()) - a.x()) / (by - ay);
            out.emplace_back(x, by > ay ? 1 : -1);
        }
    }
    // PolygonSpans sums the directions from left to right, so the crossings have to be in x order.
    std::sort(out.begin(), out.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
}

// Lines between consecutive corners, one pixel wide: one pixel per step along the line's
// major axis, the other coordinate rounded. Only the steps inside `clip` are walked, so a
// corner far outside the image costs nothing.
void OutlinePixels(const std::vector<QPoint>& points, const QRect& clip, std::vector<QPoint>& out)
{
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const QPoint a = points[i];
        const QPoint b = points[(i + 1) % n];
        // The difference of two int coordinates can overflow int, hence 64 bits.
        const int64_t dx = static_cast<int64_t>(b.x()) - a.x();
        const int64_t dy = static_cast<int64_t>(b.y()) - a.y();
        auto put = [&](int64_t x, int64_t y) {
            if (x >= clip.left() && x <= clip.right() && y >= clip.top() && y <= clip.bottom())
                out.emplace_back(static_cast<int>(x), static_cast<int>(y));
        };
        // Repeated corners, or a polygon of one corner, give a line of zero length. It still
        // yields its one pixel, and the branches below never divide by zero.
        if (dx == 0 && dy == 0) {
            put(a.x(), a.y());
        } else if (std::llabs(dx) >= std::llabs(dy)) {
            // Only the major axis is clamped here; put drops pixels whose other coordinate falls
            // outside the clip.
            const int64_t from = std::max<int64_t>(std::min(a.x(), b.x()), clip.left());
            const int64_t to = std::min<int64_t>(std::max(a.x(), b.x()), clip.right());
            // Halves round up: from (0, 0) to (4, 2), the y values for x = 0 to 4 are 0, 1, 1, 2,
            // 2. The ratio dy / dx keeps its sign, so walking from the smaller x works for either
            // direction of the line.
            for (int64_t x = from; x <= to; ++x)
                put(x, a.y() + static_cast<int64_t>(std::floor(static_cast<double>(x - a.x()) * dy / dx + 0.5)));
        } else {
            const int64_t from = std::max<int64_t>(std::min(a.y(), b.y()), clip.top());
            const int64_t to = std::min<int64_t>(std::max(a.y(), b.y()), clip.bottom());
            for (int64_t y = from; y <= to; ++y)
                put(a.x() + static_cast<int64_t>(std::floor(static_cast<double>(y - a.y()) * dx / dy + 0.5)), y);
        }
    }
}

}  // namespace

bool IsKeyPixel(QRgb pixel, QColor key, QColor tolerance)
{
    return InRange(qRed(pixel), key.red(), tolerance.red()) &&
           InRange(qGreen(pixel), key.green(), tolerance.green()) &&
           InRange(qBlue(pixel), key.blue(), tolerance.blue());
}

std::vector<QRect> MaskRuns(const QImage& mask, QColor key, QColor tolerance)
{
    std::vector<QRect> runs;
    if (mask.isNull()) return runs;
    // The rows are read as QRgb values below, which requires 32-bit pixels.
    const QImage rgb = mask.format() == QImage::Format_RGB32 ? mask : mask.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int x = 0;
        while (x < rgb.width()) {
            while (x < rgb.width() && IsKeyPixel(row[x], key, tolerance)) ++x;
            const int x0 = x;
            while (x < rgb.width() && !IsKeyPixel(row[x], key, tolerance)) ++x;
            // The run is empty only when key pixels reach the end of the row. With pixels 2 and 3
            // kept out of five, the first pass emits 2 to 3 and the second ends with x = x0 = 5.
            if (x > x0) runs.emplace_back(QPoint(x0, y), QPoint(x - 1, y));
        }
    }
    return runs;
}

QRegion MaskToRegion(const QImage& mask, QColor key, QColor tolerance)
{
    // Consecutive rows with the same runs become one band of taller rectangles, which
    // keeps the region small and in the canonical form QRegion compares by.
    std::vector<QRect> bands;
    size_t bandStart = 0;  // first rectangle of the band being grown
    size_t rowStart = 0;
    const std::vector<QRect> runs = MaskRuns(mask, key, tolerance);
    while (rowStart < runs.size()) {
        size_t rowEnd = rowStart;
        while (rowEnd < runs.size() && runs[rowEnd].top() == runs[rowStart].top()) ++rowEnd;
        const size_t count = rowEnd - rowStart;
        // A row joins the band only if it lies directly below and has the same number of runs with
        // the same left and right ends. Three rows with a run at 5 to 9 become one rectangle three
        // pixels high; a fully cut row in between starts a new band.
        const bool extends = !bands.empty() && bands.size() - bandStart == count &&
                             bands.back().bottom() + 1 == runs[rowStart].top() &&
                             std::equal(runs.begin() + static_cast<std::ptrdiff_t>(rowStart),
                                        runs.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                                        bands.begin() + static_cast<std::ptrdiff_t>(bandStart),
                                        [](const QRect& r, const QRect& b) {
                                            return r.left() == b.left() && r.right() == b.right();
                                        });
        if (extends) {
            // All rectangles of the band grow together, which is why checking the bottom of the
            // last one is enough above.
            for (size_t i = bandStart; i < bands.size(); ++i) bands[i].setBottom(bands[i].bottom() + 1);
        } else {
            bandStart = bands.size();
            bands.insert(bands.end(), runs.begin() + static_cast<std::ptrdiff_t>(rowStart),
                         runs.begin() + static_cast<std::ptrdiff_t>(rowEnd));
        }
        rowStart = rowEnd;
    }

    // Handed over in batches of at most 2000 rectangles; each batch is y-x sorted with
    // equal heights per band and no horizontal neighbours, the form setRects expects.
    constexpr size_t Batch = 2000;
    QRegion outline;
    // A batch may end in the middle of a band; united joins the pieces. For 5000 rectangles the
    // batches hold 2000, 2000 and 1000.
    for (size_t start = 0; start < bands.size(); start += Batch) {
        const size_t count = std::min(Batch, bands.size() - start);
        QRegion part;
        part.setRects(bands.data() + start, static_cast<int>(count));
        outline = outline.united(part);
    }
    return outline;
}

QRect PolygonBounds(const std::vector<QPoint>& points)
{
    int top = points[0].y(), bottom = points[0].y(), left = points[0].x(), right = points[0].x();
    for (const QPoint& p : points) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
        left = std::min(left, p.x());
        right = std::max(right, p.x());
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

std::vector<TPixelSpan> PolygonSpans(const std::vector<QPoint>& points, const QRect& clip)
{
    std::vector<TPixelSpan> spans;
    if (points.empty() || clip.isEmpty()) return spans;
    const QRect box = PolygonBounds(points).intersected(clip);
    if (box.isEmpty()) return spans;

    // Row bitmaps over the clipped box: interior first, then the outline on top.
    const int w = box.width();
    std::vector<uint8_t> row(static_cast<size_t>(w));
    std::vector<QPoint> outline;
    OutlinePixels(points, box, outline);
    std::sort(outline.begin(), outline.end(), [](const QPoint& l, const QPoint& r) {
        return l.y() != r.y() ? l.y() < r.y() : l.x() < r.x();
    });
    size_t o = 0;
    std::vector<std::pair<double, int>> crossings;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (points.size() >= 3) {
            RowCrossings(points, y + 0.5, crossings);
            int winding = 0;
            for (size_t i = 0; i + 1 < crossings.size(); ++i) {
                winding += crossings[i].second;
                if (winding == 0) continue;
                // Pixels whose centre x + 0.5 lies in [xa, xb).
                const double xa = crossings[i].first, xb = crossings[i + 1].first;
                int64_t x0 = static_cast<int64_t>(std::ceil(xa - 0.5));
                int64_t x1 = static_cast<int64_t>(std::ceil(xb - 0.5)) - 1;
                x0 = std::max<int64_t>(x0, box.left());
                x1 = std::min<int64_t>(x1, box.right());
                for (int64_t x = x0; x <= x1; ++x) row[static_cast<size_t>(x - box.left())] = 1;
            }
        }
        while (o < outline.size() && outline[o].y() < y) ++o;
        while (o < outline.size() && outline[o].y() == y) {
            row[static_cast<size_t>(outline[o].x() - box.left())] = 1;
            ++o;
        }
        for (int x = 0; x < w;) {
            while (x < w && !row[static_cast<size_t>(x)]) ++x;
            const int x0 = x;
            while (x < w && row[static_cast<size_t>(x)]) ++x;
            if (x > x0) spans.push_back(TPixelSpan{y, box.left() + x0, box.left() + x - 1});
        }
    }
    return spans;
}

void PatchPolygon(const QImage& source, QImage& destination, const std::vector<QPoint>& points)
{
    if (destination.width() == 0 || destination.height() == 0) return;
    const QRect clip = destination.rect().intersected(source.rect());
    if (clip.isEmpty()) return;
    if (destination.format() != QImage::Format_RGB32) destination = destination.convertToFormat(QImage::Format_RGB32);
    const QImage src = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    for (const TPixelSpan& s : PolygonSpans(points, clip)) {
        const auto* from = reinterpret_cast<const QRgb*>(src.constScanLine(s.Y));
        // After ResetWork the face shares its pixel data with the normal image. The non-const
        // scanLine detaches the destination first, so patching does not alter the normal image.
        auto* to = reinterpret_cast<QRgb*>(destination.scanLine(s.Y));
        // X1 is inclusive while std::copy wants a past-the-end pointer, hence the + 1.
        std::copy(from + s.X0, from + s.X1 + 1, to + s.X0);
    }
}

bool PolygonContains(const std::vector<QPoint>& points, int x, int y)
{
    if (points.size() < 3) return false;
    const double px = x + 0.5, py = y + 0.5;
    int winding = 0;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const QPoint a = points[i];
        const QPoint b = points[(i + 1) % n];
        // Signed area test: > 0 when the point is left of a->b.
        const double cross = (static_cast<double>(b.x()) - a.x()) * (py - a.y()) -
                             (px - a.x()) * (static_cast<double>(b.y()) - a.y());
        // Only edges passing to the right of the centre count. In the square (0, 0), (10, 0), (10,
        // 10), (0, 10), pixel (5, 5) gets +1 from the right edge, where cross is 45, and nothing
        // from the left one. Pixel (10, 5) gets cross = -5 at the right edge, so its winding stays
        // 0.
        if (a.y() <= py) {
            if (b.y() > py && cross > 0) ++winding;
        } else if (b.y() <= py && cross < 0) {
            --winding;
        }
    }
    return winding != 0;
}
