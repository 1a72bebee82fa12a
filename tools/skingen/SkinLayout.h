#pragma once
// Where everything sits on the program's four skins: one frame with the title bar, the
// page tabs and the window buttons shared by all, and per skin its own buttons, labels
// and the dark panels under the page's controls. Sizes are in image pixels.

#include <QColor>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

inline constexpr int SkinWidth = 604;
inline constexpr int SkinHeight = 443;

enum class TButtonKind {
    Action, // lime label, chamfered corners
    Tab,    // page tab in the title bar, slanted sides
    Window, // minimise and close
    Accent, // back to the game
};

struct TButtonDef {
    QString Name;
    QString Label;
    QString Hint;
    QRect Rect;
    TButtonKind Kind = TButtonKind::Action;
    bool Toggle = false;
    bool Down = false;

    // The hot area polygon; the button is drawn inside it, outline included.
    [[nodiscard]] std::vector<QPoint> Polygon() const;
};

// A dark recessed panel under controls that the program lays over the skin.
struct TPanelDef {
    QRect Rect;
};

// Fixed text painted into every image of the skin.
struct TTextDef {
    QRect Rect;
    QString Text;
    int PixelSize = 12;
    bool Bold = false;
    QColor Color;
    int Align = 0; // Qt::Alignment
    bool Rule = false; // a thin line after the text, for section headers
};

struct TSkinDef {
    QString Folder;     // "modify", "atckplan", "snappic", "setup"
    QString PageName;   // shown down the left edge on pages without a button column
    std::vector<TButtonDef> Buttons;
    std::vector<TPanelDef> Panels;
    std::vector<TTextDef> Texts;
};

// The window outline shared by all skins: rounded corners and a raised title ear.
[[nodiscard]] QPainterPath WindowOutline();

[[nodiscard]] std::vector<TSkinDef> ProgramSkins();
