#pragma once
// The widths of the columns of the result list and the modify table, taken from the
// lists' font: a 12-digit address and a 10-digit value fit without being cut, the type
// and lock columns are as narrow as their titles, and the table's name column has the
// rest (at least four Chinese characters where the page allows it).

#include <QFont>
#include <QFontMetrics>
#include <QString>

struct TListColumns {
    int Address = 0;
    int Value = 0;
    int Name = 0;  // the least the table's name column should have; it takes the rest
    int Type = 0;  // the short type labels (ShortTypeLabel) under "类型"
    int Lock = 0;  // a check mark under "锁定"
};

// Beside the columns a list needs its frame and room for its vertical scroll bar (the
// width the window's style gives it).
inline constexpr int kListChrome = 9 + 4;

// The font of the two lists: narrow letters, so that both lists fit the page side by side.
[[nodiscard]] QFont ListFont(const QFont& base);

[[nodiscard]] TListColumns ListColumnsFor(const QFontMetrics& metrics);
// The width of the widest twelve-digit address text.
[[nodiscard]] int WidestAddressWidth(const QFontMetrics& metrics);

// The result list's part of `width`, the two lists side by side: an address and a
// 10-digit value where the table keeps its five columns in view beside it, else less
// (down to an address and half the value).
[[nodiscard]] int ResultListWidth(const TListColumns& columns, int width);

// The check mark of a locked row.
[[nodiscard]] QString LockCheckMark();
// The type label as the table shows it in its narrow column ("短浮点" → "短浮").
[[nodiscard]] QString ShortTypeLabel(const QString& label);
