#pragma once
// The skin description file: an INI file that names five bitmaps of equal size and lists
// polygonal hot areas. Pure text rules, no images and no window.

#include "settings/IniFile.h"

#include <QPoint>
#include <QString>
#include <vector>

// One hot area, in the order of the skin file.
struct HotAreaInfoRec {
    QString Name;               // also the name of the section holding its polygon
    QString Hint;               // empty for none
    int PointCount = 0;         // entries in the polygon section
    std::vector<QPoint> Points; // corners in image pixels, origin top-left, y downwards
    bool Toggle = false;        // stays down after a click
    bool Down = false;          // a toggle's current state
    bool Disabled = false;      // ignores presses and shows the disabled look
};
using THotAreaInfoArray = std::vector<HotAreaInfoRec>;

// The five bitmap names as written in the file, defaults applied in key order.
struct TSkinBitmapNames {
    QString Mask;
    QString Normal;   // "MouseUpBitmap"
    QString Down;     // "MouseDownBitmap"
    QString Hover;    // "MouseOnBitmap"
    QString Disabled; // "BtnDisableBitmap"

    // Hover looks, the button cursor and hints are off when hover and pressed name the
    // same file (compared exactly, as written).
    [[nodiscard]] bool HoverEnabled() const { return Hover != Down; }
};

[[nodiscard]] TSkinBitmapNames ReadBitmapNames(TIniFile& ini);

// "HOTAREAINFO" "Count": negative counts read as 0; more than MaxHotAreas is refused.
inline constexpr int MaxHotAreas = 4096;
[[nodiscard]] int ReadHotAreaCount(TIniFile& ini);

// Removes codes 1 to 32 (and NUL) from both ends, as the platform's Trim does.
[[nodiscard]] QString TrimBlanks(const QString& text);

// The text between the n-th and the (n+1)-th "|"; empty when there are fewer fields.
[[nodiscard]] QString GetField(const QString& text, int n);

// The name, flags and hint of a hot area line (no polygon). A missing line is passed as
// "NOT_DEFINED|false" by the caller.
[[nodiscard]] HotAreaInfoRec ParseHotAreaLine(const QString& line);

// Splits a value at commas and blanks (codes 1 to 32); a token may be enclosed in
// double quotes, a doubled quote inside standing for one.
[[nodiscard]] QStringList SplitCommaText(const QString& value);

// One polygon corner "x, y". Raises EConvertError when the value does not give two
// integers.
[[nodiscard]] QPoint ParseCorner(const QString& value);

// Reads hot area `index` (1-based): its line under "HOTAREAINFO" and its polygon
// section. Raises EConvertError on a bad corner; `area` then holds what was read.
void ReadHotArea(TIniFile& ini, int index, HotAreaInfoRec& area);

// A file name of the skin file taken relative to the skin's folder; "\" separators are
// accepted and a name that does not exist as written is looked up ignoring letter case.
[[nodiscard]] QString SkinFilePath(const QString& skinFolder, const QString& name);
