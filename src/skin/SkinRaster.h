#pragma once
// Pixel rules of skins: the window outline from the mask, polygon rasterising for patches
// and the polygon hit test. Works on QImage only; needs no window.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <vector>

// A mask pixel is cut away when each channel lies in key.c ... min(255, key.c + tolerance.c).
[[nodiscard]] bool IsKeyPixel(QRgb pixel, QColor key, QColor tolerance);

// The maximal runs of kept pixels, row by row from the top and left to right within a row;
// each run is a rectangle one pixel high.
[[nodiscard]] std::vector<QRect> MaskRuns(const QImage& mask, QColor key, QColor tolerance);

// The window outline: the union of MaskRuns, handed to QRegion in batches of at most
// 2000 rectangles. All kept gives the full rectangle, all cut an empty region.
[[nodiscard]] QRegion MaskToRegion(const QImage& mask, QColor key, QColor tolerance);

// One horizontal span of pixels x0 ... x1 (inclusive) on row y.
struct TPixelSpan {
    int Y;
    int X0;
    int X1;
};

// The pixels of a polygon, outline included: the pixels whose centres lie inside under
// the nonzero winding rule plus the pixels on the lines between consecutive corners (the
// last joined to the first). Only pixels inside `clip` are produced, so far-away corners
// cost nothing. Spans are ordered by row, then by x, and do not overlap.
[[nodiscard]] std::vector<TPixelSpan> PolygonSpans(const std::vector<QPoint>& points, const QRect& clip);

// Copies the polygon's pixels (outline included) from `source` onto `destination`;
// positions outside either image are skipped; nothing happens for an empty destination.
void PatchPolygon(const QImage& source, QImage& destination, const std::vector<QPoint>& points);

// The smallest rectangle that holds every corner (corners on its edges); `points` is not
// empty.
[[nodiscard]] QRect PolygonBounds(const std::vector<QPoint>& points);

// Whether pixel (x, y) lies inside the polygon under the nonzero winding rule with the
// right and bottom edges outside (the pixel centre is tested). Fewer than three corners
// never contain a point.
[[nodiscard]] bool PolygonContains(const std::vector<QPoint>& points, int x, int y);
