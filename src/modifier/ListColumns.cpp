#include "ListColumns.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace {

constexpr int kPadding = 6;  // the cell's margins on both sides

int WidestDigit(const QFontMetrics& metrics, const char* digits)
{
    int digit = 0;
    for (const char* c = digits; *c != '\0'; ++c) digit = std::max(digit, metrics.horizontalAdvance(QChar(*c)));
    return digit;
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
    c.Address = 12 * WidestDigit(metrics, "0123456789ABCDEF") + kPadding;
    c.Value = std::max(10 * WidestDigit(metrics, "0123456789"), metrics.horizontalAdvance(QString::fromUtf8("数值"))) + kPadding;
    c.Name = metrics.horizontalAdvance(QString::fromUtf8("主角金币数量")) + kPadding;
    c.Type = metrics.horizontalAdvance(QString::fromUtf8("短浮点")) + kPadding;
    c.Lock = metrics.horizontalAdvance(QString::fromUtf8("锁定")) + kPadding;
    return c;
}
