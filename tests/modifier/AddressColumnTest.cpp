// An address column too narrow for "name+offset" cuts the name and keeps the offset whole.
#include "modifier/AddressColumn.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>

#include <gtest/gtest.h>

namespace {

struct ElideCase {
    const char* Name;
    const char* Text;
    const char* RoomFor;  // the column has room for this text
    const char* Start;    // what the shown text starts with
    const char* End;      // and ends with
};
void PrintTo(const ElideCase& c, std::ostream* os) { *os << c.Name; }

class ElideAddress : public testing::TestWithParam<ElideCase> {};

TEST_P(ElideAddress, KeepsTheOffsetWholeAndFits)
{
    const ElideCase& c = GetParam();
    QFont font;
    font.setPointSize(8);
    const QFontMetricsF metrics(font);
    const QString text = QString::fromUtf8(c.Text);
    const qreal width = metrics.horizontalAdvance(QString::fromUtf8(c.RoomFor));
    const QString shown = ElideAddressText(text, metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.Start))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.End))) << shown.toStdString();
    if (shown != text) EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElideAddress,
    testing::Values(
        ElideCase{"Fits", "zarn-demo-game+B1B0", "zarn-demo-game+B1B0", "zarn-demo-game+B1B0", "zarn-demo-game+B1B0"},
        ElideCase{"NameCut", "zarn-demo-game+B1B0", "zarn-d\u2026+B1B0", "zarn", "\u2026+B1B0"},
        ElideCase{"OnlyTheEllipsisLeft", "kernelbase.dll+D80B4", "\u2026+D80B4", "\u2026", "+D80B4"},
        // Library names hold "+" themselves: the offset starts at the last one.
        ElideCase{"PlusInTheName", "libstdc++.so.6+1A2B3", "libst\u2026+1A2B3", "lib", "\u2026+1A2B3"},
        ElideCase{"PointerPath", "zarn-heap-game+4010\u219218\u2192120", "zarn\u2026+4010\u219218\u2192120", "z",
                  "\u2026+4010\u219218\u2192120"},
        // No offset to keep, or no room even for it: cut in the middle.
        ElideCase{"PlainAddress", "7FFD1A2B3C4D", "7FFD1A2B", "7F", "4D"},
        ElideCase{"NoRoomForTheOffset", "zarn-demo-game+B1B0", "zar+B", "z", "0"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
