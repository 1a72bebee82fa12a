#pragma once
// The widths of the columns that show addresses, values and names in the result list and
// the modify table, taken from the lists' font: a 12-digit address, a 10-digit value and
// a name of six Chinese characters fit without being cut.

#include <QFont>
#include <QFontMetrics>

struct TListColumns {
    int Address = 0;
    int Value = 0;
    int Name = 0;
    int Type = 0;
    int Lock = 0;
};

// The font of the two lists: narrow letters, so that both lists fit the page side by side.
[[nodiscard]] QFont ListFont(const QFont& base);

[[nodiscard]] TListColumns ListColumnsFor(const QFontMetrics& metrics);
