/*
 * Turns a skin's hot areas into the list of buttons a click can reach. Each named polygon is
 * reduced to its bounding box and a press point, a pixel where the first-match search over all
 * areas finds this polygon and no earlier one. Captions come from a fixed table, then from the
 * hint, then from the code itself.
 */
#include "skin/SkinButtons.h"

#include "skin/SkinRaster.h"

namespace {

struct TCaption {
    const char* Code;
    const char* Caption;
};

// The commands of the main window's skins and the captions drawn on their buttons.
const TCaption kCaptions[] = {
    {"BTN_MOD", "修改"},         {"BTN_ATC", "攻略"},         {"BTN_SNA", "抓图"},
    {"BTN_SET", "设置"},         {"BTN_BAC", "返回游戏"},     {"BTN_MIN", "最小化"},
    {"BTN_CLO", "关闭"},         {"BTN_OPEN", "存档编辑"},    {"BTN_NEW", "新建任务"},
    {"BTN_DEL", "删除任务"},     {"BTN_SAVE", "保存表格"},    {"BTN_MEM", "内存编辑"},
    {"BTN_SCH", "开始搜索"},     {"BTN_AGA", "继续搜索"},     {"BTN_STO", "停止搜索"},
    {"BTN_GO", "查找"},          {"BTN_UPC", "上级目录"},     {"BTN_SAVEPIC", "保存图片"},
    {"BTN_VIEW", "缩放显示"},    {"BTN_CLEAR", "清除图片"},
};

int FirstContaining(const THotAreaInfoArray& areas, int x, int y)
{
    for (size_t i = 0; i < areas.size(); ++i)
        if (PolygonContains(areas[i].Points, x, y)) return static_cast<int>(i);
    return -1;
}

// Needs at least one point. QRect edges are inclusive: corners (2, 3), (10, 3) and (6, 9) give
// left 2, top 3, right 10, bottom 9, so the width is 9 and the centre (6, 6).
QRect BoundsOf(const std::vector<QPoint>& points)
{
    QRect r(points.front(), points.front());
    for (const QPoint& p : points) {
        r.setLeft(std::min(r.left(), p.x()));
        r.setRight(std::max(r.right(), p.x()));
        r.setTop(std::min(r.top(), p.y()));
        r.setBottom(std::max(r.bottom(), p.y()));
    }
    return r;
}

}  // namespace

QString KnownSkinCaption(const QString& code)
{
    for (const TCaption& c : kCaptions)
        if (code == QLatin1String(c.Code)) return QString::fromUtf8(c.Caption);
    return QString();
}

QString SkinButtonCaption(const QString& code, const QString& hint)
{
    const QString known = KnownSkinCaption(code);
    if (!known.isEmpty()) return known;
    return hint.isEmpty() ? code : hint;
}

std::vector<TSkinButton> SkinButtons(const THotAreaInfoArray& areas)
{
    std::vector<TSkinButton> buttons;
    for (size_t i = 0; i < areas.size(); ++i) {
        const HotAreaInfoRec& area = areas[i];
        // An area without a name reports no command.
        if (area.Points.size() < 3 || area.Name.isEmpty()) continue;
        const QRect bounds = BoundsOf(area.Points);
        const int self = static_cast<int>(i);
        bool found = FirstContaining(areas, bounds.center().x(), bounds.center().y()) == self;
        QPoint at = bounds.center();
        // The centre can lie outside a concave polygon or under an earlier area. Then the box is
        // searched row by row from the top, and the first fitting pixel ends both loops.
        for (int y = bounds.top(); !found && y <= bounds.bottom(); ++y)
            for (int x = bounds.left(); !found && x <= bounds.right(); ++x)
                if (FirstContaining(areas, x, y) == self) {
                    found = true;
                    at = QPoint(x, y);
                }
        if (!found) continue;
        // `self` stays the index into `areas`, which differs from the button's own position once
        // an area has been skipped.
        buttons.push_back({self, area.Name, SkinButtonCaption(area.Name, area.Hint), area.Hint, at, bounds});
    }
    return buttons;
}
