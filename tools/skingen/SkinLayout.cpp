/*
 * Builds the complete layout of the four skins as plain data, in pixels from the window's top-left
 * corner, and paints nothing itself. ProgramSkins calls one builder per page; each starts from an
 * empty TSkinDef, lets AddFrame append the shared frame, then adds its own panels, buttons and
 * texts. Button shapes are not stored: Polygon derives them from a button's rectangle and kind
 * when asked. WindowOutline is independent of the skins, but the fixed positions in the builders
 * have to stay inside it.
 */
#include "SkinLayout.h"

#include "skin/SkinButtons.h"

namespace {

const QColor Lime(0x66, 0xff, 0x33);
const QColor White(0xf2, 0xf5, 0xf0);
const QColor Dim(0x8a, 0x94, 0x8c);

// Clockwise from the top edge, with each corner cut by c pixels. The right and bottom edges use
// left + width and top + height because QRect::right() and bottom() lie one pixel short of them. c
// must not exceed half the shorter side, or the cuts cross.
std::vector<QPoint> Chamfered(const QRect& r, int c)
{
    const int x0 = r.left(), y0 = r.top(), x1 = r.left() + r.width(), y1 = r.top() + r.height();
    return {{x0 + c, y0}, {x1 - c, y0}, {x1, y0 + c}, {x1, y1 - c},
            {x1 - c, y1}, {x0 + c, y1}, {x0, y1 - c}, {x0, y0 + c}};
}

// The label is the command's caption, the name the accessibility tools give the button.
TButtonDef Button(const char* name, const char* hint, QRect rect, TButtonKind kind = TButtonKind::Action)
{
    TButtonDef b;
    b.Name = QString::fromLatin1(name);
    // The caption is looked up by name, so Name has to be set first.
    b.Label = KnownSkinCaption(b.Name);
    b.Hint = QString::fromUtf8(hint);
    b.Rect = rect;
    b.Kind = kind;
    return b;
}

TTextDef Text(QRect rect, const char* text, int size, bool bold, QColor color, int align, bool rule = false)
{
    // The values fill TTextDef by position, so their order must follow its field order.
    return TTextDef{rect, QString::fromUtf8(text), size, bold, color, align, rule};
}

// Title bar, page tabs and window buttons: the same on every skin; the tab of the skin's
// own page is a toggle that starts down.
void AddFrame(TSkinDef& skin, const char* ownPage)
{
    struct Tab { const char* Name; const char* Hint; };
    const Tab tabs[] = {
        {"BTN_MOD", "游戏修改：搜索数值、修改表和内存编辑"},
        {"BTN_ATC", "游戏攻略：查看和搜索攻略"},
        {"BTN_SNA", "游戏抓图：查看和保存游戏画面"},
        {"BTN_SET", "程序设置"},
    };
    int x = 238;
    for (const Tab& t : tabs) {
        TButtonDef b = Button(t.Name, t.Hint, QRect(x, 22, 60, 30), TButtonKind::Tab);
        // At most one tab matches; with a name that is not in the list, no tab would start down.
        if (QString::fromLatin1(t.Name) == QLatin1String(ownPage)) {
            b.Toggle = true;
            b.Down = true;
        }
        skin.Buttons.push_back(b);
        // 60 pixels of tab and a gap of 2: the tabs start at 238, 300, 362 and 424, and the last
        // ends at 484, 14 pixels before the minimise button.
        x += 62;
    }
    skin.Buttons.push_back(Button("BTN_MIN", "最小化窗口", QRect(498, 18, 46, 22), TButtonKind::Window));
    skin.Buttons.push_back(Button("BTN_CLO", "关闭程序", QRect(548, 18, 42, 22), TButtonKind::Window));
    skin.Buttons.push_back(Button("BTN_BAC", "回到游戏画面（双击窗口也可返回）", QRect(476, 408, 112, 26),
                                  TButtonKind::Accent));
    skin.Texts.push_back(Text(QRect(20, 410, 300, 22), "ZarnIII 3.0  ·  热键呼出，双击窗口返回游戏", 12, false, Dim,
                              Qt::AlignLeft | Qt::AlignVCenter));
}

TSkinDef ModifySkin()
{
    // PageName stays empty here, since the button column takes up the left edge.
    TSkinDef s;
    s.Folder = "modify";
    AddFrame(s, "BTN_MOD");
    // The page's own controls: task selector, process list and the two work pages.
    s.Panels = {{QRect(69, 84, 55, 20)}, {QRect(127, 84, 162, 20)}, {QRect(170, 123, 418, 276)}};
    s.Texts.push_back(Text(QRect(20, 84, 46, 20), "任务", 12, true, White, Qt::AlignLeft | Qt::AlignVCenter));
    // The hint "← 选择游戏进程后开始搜索" beside the process list is the window's own label:
    // it goes once a game is picked.

    const int x = 16, w = 148, half = 72;
    s.Texts.push_back(Text(QRect(x, 118, w, 16), "数值搜索", 12, true, Lime, Qt::AlignLeft | Qt::AlignVCenter, true));
    s.Buttons.push_back(Button("BTN_SCH", "按输入的数值开始新的搜索", QRect(x, 138, w, 32)));
    s.Buttons.push_back(Button("BTN_AGA", "在上次的结果中按新数值继续搜索", QRect(x, 176, w, 32)));
    s.Buttons.push_back(Button("BTN_STO", "停止正在进行的搜索", QRect(x, 214, w, 26)));
    s.Texts.push_back(Text(QRect(x, 252, w, 16), "搜索任务", 12, true, Lime, Qt::AlignLeft | Qt::AlignVCenter, true));
    s.Buttons.push_back(Button("BTN_NEW", "新建一个搜索任务", QRect(x, 272, half, 28)));
    s.Buttons.push_back(Button("BTN_DEL", "删除当前的搜索任务", QRect(x + w - half, 272, half, 28)));
    s.Texts.push_back(Text(QRect(x, 312, w, 16), "修改表", 12, true, Lime, Qt::AlignLeft | Qt::AlignVCenter, true));
    s.Buttons.push_back(Button("BTN_SAVE", "把修改表保存到游戏的表格文件", QRect(x, 332, half, 28)));
    s.Buttons.push_back(Button("BTN_MEM", "在修改页和内存编辑页之间切换", QRect(x + w - half, 332, half, 28)));
    s.Buttons.push_back(Button("BTN_OPEN", "用存档编辑器打开游戏存档", QRect(x, 366, w, 32)));
    return s;
}

TSkinDef GuideSkin()
{
    TSkinDef s;
    s.Folder = "atckplan";
    s.PageName = QString::fromUtf8("游戏攻略");
    AddFrame(s, "BTN_ATC");
    s.Panels = {{QRect(129, 84, 257, 20)}, {QRect(85, 126, 462, 272)}};
    s.Buttons.push_back(Button("BTN_GO", "查找下一个匹配的攻略条目", QRect(394, 82, 64, 24)));
    s.Texts.push_back(Text(QRect(466, 84, 84, 20), "回车也可查找", 12, false, Dim, Qt::AlignLeft | Qt::AlignVCenter));
    return s;
}

TSkinDef SnapSkin()
{
    TSkinDef s;
    s.Folder = "snappic";
    s.PageName = QString::fromUtf8("游戏抓图");
    AddFrame(s, "BTN_SNA");
    s.Panels = {{QRect(80, 88, 120, 20)}, {QRect(81, 123, 469, 280)}};
    const int y = 85, h = 26, w = 80, gap = 6;
    // Counted back from 550, the right edge of the large panel (81 + 469), so the row ends flush
    // with it: 550 - 320 - 18 = 212, then 298, 384 and 470. A change in the number of buttons must
    // change both factors.
    int x = 550 - 4 * w - 3 * gap;
    s.Buttons.push_back(Button("BTN_UPC", "文件列表回到上一级目录", QRect(x, y, w, h)));
    x += w + gap;
    s.Buttons.push_back(Button("BTN_SAVEPIC", "保存当前显示的图片", QRect(x, y, w, h)));
    x += w + gap;
    s.Buttons.push_back(Button("BTN_VIEW", "在原始大小和适应窗口之间切换", QRect(x, y, w, h)));
    x += w + gap;
    s.Buttons.push_back(Button("BTN_CLEAR", "清除当前显示的图片", QRect(x, y, w, h)));
    return s;
}

TSkinDef SetupSkin()
{
    TSkinDef s;
    s.Folder = "setup";
    s.PageName = QString::fromUtf8("程序设置");
    AddFrame(s, "BTN_SET");
    s.Panels = {{QRect(94, 138, 441, 257)}};
    s.Texts.push_back(Text(QRect(94, 92, 300, 22), "程序设置", 16, true, White, Qt::AlignLeft | Qt::AlignVCenter));
    s.Texts.push_back(Text(QRect(94, 114, 441, 18), "每项设置修改后立即保存并生效", 12, false, Dim,
                           Qt::AlignLeft | Qt::AlignVCenter));
    return s;
}

}  // namespace

std::vector<QPoint> TButtonDef::Polygon() const
{
    const int x0 = Rect.left(), y0 = Rect.top(), x1 = Rect.left() + Rect.width(), y1 = Rect.top() + Rect.height();
    switch (Kind) {
    case TButtonKind::Tab:
        // The top edge is 8 pixels shorter at each end, so a 60 pixel tab is 44 wide at the top.
        return {{x0 + 8, y0}, {x1 - 8, y0}, {x1, y1}, {x0, y1}};
    case TButtonKind::Window:
        return Chamfered(Rect, 3);
    case TButtonKind::Accent:
        return Chamfered(Rect, 6);
    case TButtonKind::Action:
        break;
    }
    return Chamfered(Rect, 5);
}

QPainterPath WindowOutline()
{
    // Body with rounded corners below a title ear that rises 10 pixels on the left.
    const double r = 16, top = 10;
    QPainterPath p;
    // Runs clockwise from the ear's top edge, which slopes down between x = 214 and 236, just
    // before the first tab at 238. Each rounded corner is a quadratic curve with the square corner
    // as its control point.
    p.moveTo(r, 0);
    p.lineTo(214, 0);
    p.lineTo(236, top);
    p.lineTo(SkinWidth - r, top);
    p.quadTo(SkinWidth, top, SkinWidth, top + r);
    p.lineTo(SkinWidth, SkinHeight - r);
    p.quadTo(SkinWidth, SkinHeight, SkinWidth - r, SkinHeight);
    p.lineTo(r, SkinHeight);
    p.quadTo(0, SkinHeight, 0, SkinHeight - r);
    p.lineTo(0, r);
    p.quadTo(0, 0, r, 0);
    p.closeSubpath();
    return p;
}

std::vector<TSkinDef> ProgramSkins() { return {ModifySkin(), GuideSkin(), SnapSkin(), SetupSkin()}; }
