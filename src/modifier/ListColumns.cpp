#include "modifier/ListColumns.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace {

constexpr int kPadding = 6;  // the cell's margins on both sides

// The widest run of `count` equal digits: advances add up unrounded, so this is narrower
// than `count` times the widest rounded digit.
int WidestRun(const QFontMetrics& metrics, const char* digits, int count)
{
    int width = 0;
    for (const char* c = digits; *c != '\0'; ++c)
        width = std::max(width, metrics.horizontalAdvance(QString(count, QChar(*c))));
    return width;
}

}  // namespace

QFont ListFont(const QFont& base)
{
    QFont font = base;
    font.setFamilies(QStringList{QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                      base.family()});
    font.setPointSize(8);
    return font;
}

TListColumns ListColumnsFor(const QFontMetrics& metrics)
{
    TListColumns c;
    c.Address = WidestRun(metrics, "0123456789ABCDEF", 12) + kPadding;
    c.Value = std::max(WidestRun(metrics, "0123456789", 10), metrics.horizontalAdvance(QString::fromUtf8("数值"))) + kPadding;
    c.Name = metrics.horizontalAdvance(QString::fromUtf8("主角金币数量")) + kPadding;
    c.Type = metrics.horizontalAdvance(QString::fromUtf8("短浮点")) + kPadding;
    c.Lock = metrics.horizontalAdvance(QString::fromUtf8("锁定")) + kPadding;
    return c;
}
