#include "modifier/ListColumns.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace {

// The cell's margins on both sides (the style's three pixels each), with two to spare:
// text as wide as the cell's room is still cut by a fraction of a pixel.
constexpr int kPadding = 3 + 3 + 2;
// A header section's padding and border (the window's style sheet), with a pixel to spare.
constexpr int kHeaderPadding = 3 + 3 + 1 + 1;

// The widest run of `count` equal digits: advances add up unrounded, so this is narrower
// than `count` times the widest rounded digit.
int WidestRun(const QFontMetrics& metrics, const char* digits, int count)
{
    int width = 0;
    for (const char* c = digits; *c != '\0'; ++c)
        width = std::max(width, metrics.horizontalAdvance(QString(count, QChar(*c))));
    return width;
}

int TextWidth(const QFontMetrics& metrics, const char* utf8)
{
    return metrics.horizontalAdvance(QString::fromUtf8(utf8));
}

}  // namespace

QFont ListFont(const QFont& base)
{
    QFont font = base;
    font.setFamilies(QStringList{QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans Narrow"),
                                 QStringLiteral("DejaVu Sans Condensed"), base.family()});
    font.setPointSize(8);
    return font;
}

int WidestAddressWidth(const QFontMetrics& metrics) { return WidestRun(metrics, "0123456789ABCDEF", 12); }

TListColumns ListColumnsFor(const QFontMetrics& metrics)
{
    TListColumns c;
    c.Address = WidestAddressWidth(metrics) + kPadding;
    c.Value = std::max(WidestRun(metrics, "0123456789", 10), TextWidth(metrics, "数值")) + kPadding;
    c.Name = TextWidth(metrics, "主角金币") + kPadding;
    int type = TextWidth(metrics, "类型") + kHeaderPadding;
    for (const char* label : {"字节", "字", "双字", "短浮点", "长浮点"})
        type = std::max(type, metrics.horizontalAdvance(ShortTypeLabel(QString::fromUtf8(label))) + kPadding);
    c.Type = type;
    c.Lock = std::max(TextWidth(metrics, "锁定") + kHeaderPadding,
                      metrics.horizontalAdvance(LockCheckMark()) + kPadding);
    return c;
}

int ResultListWidth(const TListColumns& c, int width)
{
    const int table = c.Address + c.Name + c.Value + c.Type + c.Lock + kListChrome;
    const int wanted = c.Address + c.Value + kListChrome;
    const int least = c.Address + c.Value / 2 + kListChrome;
    return std::max(least, std::min(wanted, width - table));
}

QString LockCheckMark() { return QStringLiteral("\u2713"); }

QString ShortTypeLabel(const QString& label)
{
    // The two float types keep what tells them apart; the others are short already.
    return label.size() > 2 ? label.left(2) : label;
}
