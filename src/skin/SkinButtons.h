#pragma once
// The hot areas of a skin as buttons, for the desktop's accessibility tools and for tests
// that find a button by its caption: which areas a click can reach, where, and what each
// is called. Window-free: works on the hot areas alone.

#include "skin/SkinFile.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

// One hot area that a click can reach.
struct TSkinButton {
    int Area = -1;     // index into the skin's hot areas
    QString Code;      // the area's name, the command code it reports ("BTN_SCH")
    QString Caption;   // what the button says ("开始搜索")
    QString Hint;      // the skin's hint text, empty for none
    QPoint PressPoint; // a pixel where a click reaches this area and no earlier one
    QRect Bounds;      // the bounding box of its polygon, in image pixels
};

// The caption of a command code as the program's skins draw it; for a code the program does
// not know, the area's hint, else the code itself.
[[nodiscard]] QString SkinButtonCaption(const QString& code, const QString& hint);
// The caption of a code the program knows; empty for any other.
[[nodiscard]] QString KnownSkinCaption(const QString& code);

// The areas a click can reach, in list order: an area without a name (it reports none), with
// fewer than three corners, or covered everywhere by areas before it, is no button. Disabled areas are buttons too (they
// are shown, only refuse presses); the press point prefers the middle of the bounding box.
[[nodiscard]] std::vector<TSkinButton> SkinButtons(const THotAreaInfoArray& areas);
