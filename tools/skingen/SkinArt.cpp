/*
 * Draws skins into opaque images with QPainter, from the geometry and text in a TSkinDef.
 * PaintMask fills the window outline in black on white; PaintFace builds a whole face in layers,
 * from the frame up through logo, page name, panels and captions to the buttons. The helpers share
 * one painter and leave pen, brush, font and render hints as they last set them, so each sets what
 * it depends on before drawing. The look reaches only the buttons; the rest of the face is the
 * same for every look.
 */
#include "SkinArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

namespace {

// Only the fonts the project installs, so the art is the same on every build machine.
QFont ArtFont(int pixelSize, bool bold)
{
    // Small text uses the Sharp cut of the face, whose hand-tuned strikes stay crisp.
    QFont f(pixelSize <= 13 && !bold ? QStringLiteral("WenQuanYi Zen Hei Sharp") : QStringLiteral("WenQuanYi Zen Hei"));
    // A size in pixels, not points, keeps the lettering the same height whatever the DPI.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

const QColor LimeBright(0x7c, 0xff, 0x4f);
const QColor LimeMid(0x3f, 0xb8, 0x2c);
const QColor LimeDeep(0x1d, 0x5e, 0x17);

// Paints from back to front: body, grain, the two bands, separator lines, then the rim over their
// ends. All of it is clipped to the window outline, so the cut-away corners keep the colour
// PaintFace filled in.
void Frame(QPainter& p)
{
    const QPainterPath outline = WindowOutline();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setClipPath(outline);

    QLinearGradient body(0, 0, 0, SkinHeight);
    body.setColorAt(0.0, QColor(0x2c, 0x32, 0x37));
    body.setColorAt(0.14, QColor(0x1f, 0x24, 0x28));
    body.setColorAt(1.0, QColor(0x14, 0x17, 0x1a));
    p.fillRect(0, 0, SkinWidth, SkinHeight, body);

    // Fine horizontal grain over the body.
    p.setPen(QColor(255, 255, 255, 7));
    for (int y = 58; y < 402; y += 3) p.drawLine(0, y, SkinWidth, y);

    // Title bar and status bar bands.
    QLinearGradient title(0, 0, 0, 56);
    title.setColorAt(0.0, QColor(0x3a, 0x42, 0x49));
    title.setColorAt(1.0, QColor(0x22, 0x27, 0x2b));
    p.fillRect(0, 0, SkinWidth, 56, title);
    QLinearGradient status(0, 404, 0, SkinHeight);
    status.setColorAt(0.0, QColor(0x22, 0x27, 0x2b));
    status.setColorAt(1.0, QColor(0x17, 0x1a, 0x1d));
    p.fillRect(0, 404, SkinWidth, SkinHeight - 404, status);

    // Without antialiasing the one-pixel separators land on whole pixel rows. They run from x = 8
    // to 595, which leaves 8 pixels free at either side.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x0b, 0x0d, 0x0e));
    p.drawLine(8, 53, SkinWidth - 9, 53);
    p.drawLine(8, 403, SkinWidth - 9, 403);
    p.setPen(LimeMid);
    p.drawLine(8, 54, SkinWidth - 9, 54);
    p.setPen(LimeDeep);
    p.drawLine(8, 404, SkinWidth - 9, 404);
    p.setPen(QColor(255, 255, 255, 18));
    p.drawLine(8, 55, SkinWidth - 9, 55);

    // The rim: dark outer line, lime band, dark inner line.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    // Each pen is centred on the outline and the clip hides its outer half, so widths 9, 6 and 2
    // show about 4.5, 3 and 1 pixels. The widest must go first, or it would cover the narrower
    // ones. From the edge inward that leaves 1 pixel dark, 2 lime and 1.5 dark.
    p.setPen(QPen(QColor(0x08, 0x0a, 0x0b), 9));
    p.drawPath(outline);
    QLinearGradient rim(0, 0, 0, SkinHeight);
    rim.setColorAt(0.0, QColor(0x8a, 0xff, 0x5c));
    rim.setColorAt(0.5, QColor(0x3c, 0xa8, 0x2a));
    rim.setColorAt(1.0, QColor(0x24, 0x6e, 0x1b));
    p.setPen(QPen(QBrush(rim), 6));
    p.drawPath(outline);
    p.setPen(QPen(QColor(0x0a, 0x0c, 0x0d), 2));
    p.drawPath(outline);
    // The same painter goes on to the other helpers, so the clip must not outlast the frame.
    p.setClipping(false);
}

void Logo(QPainter& p)
{
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(ArtFont(26, true));
    const QRect logo(22, 8, 120, 40);
    // The shadow goes first, two pixels right and down, so that the bright text lies over it.
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(logo.translated(2, 2), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZarnIII"));
    p.setPen(LimeBright);
    p.drawText(logo, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZarnIII"));
    p.setFont(ArtFont(12, false));
    p.setPen(QColor(0xc8, 0xd0, 0xc8));
    p.drawText(QRect(130, 20, 100, 20), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8("游戏修改器"));
}

// A recessed well: dark shadow ring, a deep lime line just outside the control, black inside.
void Panel(QPainter& p, const QRect& r)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r.adjusted(-2, -2, 2, 2), QColor(0x07, 0x08, 0x09));
    p.setPen(LimeDeep);
    p.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers width + 1 by height + 1 pixels, so only left and top
    // need moving. QRect(69, 84, 55, 20) holds x 69 to 123, and its outline runs from x = 68 to x
    // = 124, one pixel outside on both sides.
    p.drawRect(r.adjusted(-1, -1, 0, 0));
    p.fillRect(r, Qt::black);
}

void Caption(QPainter& p, const TTextDef& t)
{
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(ArtFont(t.PixelSize, t.Bold));
    p.setPen(t.Color);
    QRect used;
    // used receives the box the text really filled; the rule starts 6 pixels to the right of it.
    p.drawText(t.Rect, t.Align, t.Text, &used);
    if (t.Rule) {
        p.setRenderHint(QPainter::Antialiasing, false);
        const int y = t.Rect.center().y() + 1;
        QLinearGradient fade(used.right() + 6, 0, t.Rect.right(), 0);
        fade.setColorAt(0.0, LimeMid);
        // LimeMid again with zero alpha, so the rule fades out without changing hue. Change both
        // together.
        fade.setColorAt(1.0, QColor(0x3f, 0xb8, 0x2c, 0));
        // Both corner points of a QRect are inclusive, so equal y values give a rule one pixel
        // high.
        p.fillRect(QRect(QPoint(used.right() + 6, y), QPoint(t.Rect.right(), y)), fade);
    }
}

// Vertical page name down the left edge of pages without a button column.
void PageName(QPainter& p, const QString& name)
{
    if (name.isEmpty()) return;
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(ArtFont(26, true));
    // Cells are 46 pixels apart, so a four-character name starts its cells at rows 140, 186, 232
    // and 278.
    int y = 140;
    // This steps through UTF-16 units, so a character stored as a surrogate pair would be split
    // into two halves.
    for (const QChar c : name) {
        p.setPen(QColor(0, 0, 0, 120));
        p.drawText(QRect(20, y + 2, 44, 40), Qt::AlignCenter, QString(c));
        p.setPen(QColor(0x3f, 0xb8, 0x2c, 110));
        p.drawText(QRect(18, y, 44, 40), Qt::AlignCenter, QString(c));
        y += 46;
    }
}

// ColorsFor fills these fields by position, so a change of order here must be made there too.
struct TLookColors {
    QColor Top, Bottom, Border, Highlight, Text;
};

// kind counts only in the Normal look; the other three return before it is read and are the same
// for every button.
TLookColors ColorsFor(TButtonKind kind, TLook look)
{
    switch (look) {
    case TLook::Hover:
        return {QColor(0x36, 0x86, 0x29), QColor(0x18, 0x42, 0x13), QColor(0xa8, 0xff, 0x7a), QColor(0x7c, 0xe8, 0x5a),
                QColor(0xff, 0xff, 0xff)};
    case TLook::Down:
        return {QColor(0x9c, 0xff, 0x6a), QColor(0x3c, 0xc4, 0x2a), QColor(0xd4, 0xff, 0xbf), QColor(0xd8, 0xff, 0xc8),
                QColor(0x06, 0x1a, 0x04)};
    case TLook::Disabled:
        return {QColor(0x24, 0x27, 0x2a), QColor(0x1e, 0x21, 0x24), QColor(0x35, 0x3a, 0x3f), QColor(0x2a, 0x2e, 0x32),
                QColor(0x5c, 0x63, 0x69)};
    case TLook::Normal:
        break;
    }
    const QColor text = kind == TButtonKind::Action ? LimeBright : QColor(0xee, 0xf2, 0xee);
    if (kind == TButtonKind::Accent)  // the way back to the game stands out a little
        return {QColor(0x44, 0x4d, 0x55), QColor(0x26, 0x2b, 0x30), LimeMid, QColor(0x6c, 0x78, 0x82), text};
    return {QColor(0x44, 0x4d, 0x55), QColor(0x26, 0x2b, 0x30), QColor(0x5b, 0x66, 0x6f), QColor(0x6c, 0x78, 0x82), text};
}

void DrawButton(QPainter& p, const TButtonDef& b, TLook look)
{
    const TLookColors c = ColorsFor(b.Kind, look);
    QPolygon poly;
    for (const QPoint& pt : b.Polygon()) poly << pt;

    // Body and border inside the hot area's own pixels, so a patch copies all of it.
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient fill(0, b.Rect.top(), 0, b.Rect.bottom());
    fill.setColorAt(0.0, c.Top);
    fill.setColorAt(1.0, c.Bottom);
    p.setBrush(fill);
    p.setPen(c.Border);
    p.drawPolygon(poly);

    // A one-pixel highlight under the top edge gives the button its relief.
    // Every shape starts with its top edge, so the row below it is the highlight.
    const std::vector<QPoint> pts = b.Polygon();
    // The first two polygon points are the ends of the top edge: a tab at QRect(238, 22, 60, 30)
    // gets its line on row 23 from x = 246 to 290. Disabled buttons stay flat.
    if (look != TLook::Disabled) {
        p.setPen(c.Highlight);
        p.drawLine(pts[0].x(), pts[0].y() + 1, pts[1].x(), pts[1].y() + 1);
    }

    if (look == TLook::Hover) {
        // Inner glow line.
        p.setBrush(Qt::NoBrush);
        p.setPen(QColor(0x9c, 0xff, 0x6e, 70));
        QPolygon inner;
        const QPoint centre = b.Rect.center();
        // Moves each corner one pixel towards the centre on both axes. For QRect(16, 138, 148, 32)
        // the centre is (89, 153), so (21, 138) becomes (22, 139) and (164, 143) becomes (163,
        // 144).
        for (const QPoint& pt : poly)
            inner << pt + QPoint(pt.x() < centre.x() ? 1 : -1, pt.y() < centre.y() ? 1 : -1);
        p.drawPolygon(inner);
    }

    // The label: pressed looks sink by one pixel.
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const int size = b.Kind == TButtonKind::Tab ? 15 : b.Kind == TButtonKind::Accent ? 14 : 12;
    const bool bold = b.Kind == TButtonKind::Tab || b.Kind == TButtonKind::Accent;
    p.setFont(ArtFont(size, bold));
    // One pixel wider than Rect, because the polygon's right edge lies one past Rect.right().
    QRect text = b.Rect.adjusted(0, 1, 1, 1);
    if (look == TLook::Down) text.translate(1, 1);
    // Only tabs and the accent button have sizes above 12, so only they get a text shadow, and
    // only in the Normal and Hover looks.
    if (look != TLook::Down && look != TLook::Disabled && size > 12) {
        p.setPen(QColor(0, 0, 0, 150));
        p.drawText(text.translated(1, 1), Qt::AlignCenter, b.Label);
    }
    p.setPen(c.Text);
    p.drawText(text, Qt::AlignCenter, b.Label);
}

}  // namespace

QImage PaintMask()
{
    QImage mask(SkinWidth, SkinHeight, QImage::Format_RGB32);
    mask.fill(Qt::white);
    QPainter p(&mask);
    // Antialiasing would leave grey pixels along the edge; without it each pixel is either black
    // or white.
    p.setRenderHint(QPainter::Antialiasing, false);
    // A pen would widen the black shape beyond the outline.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(WindowOutline());
    return mask;
}

QImage PaintFace(const TSkinDef& skin, TLook look)
{
    QImage face(SkinWidth, SkinHeight, QImage::Format_RGB32);
    face.fill(QColor(0x08, 0x0a, 0x0b));
    QPainter p(&face);
    Frame(p);
    Logo(p);
    PageName(p, skin.PageName);
    for (const TPanelDef& panel : skin.Panels) Panel(p, panel.Rect);
    for (const TTextDef& text : skin.Texts) Caption(p, text);
    // Buttons come last, on top of everything else. Toggle and Down play no part here; they are
    // written to the skin file instead.
    for (const TButtonDef& b : skin.Buttons) DrawButton(p, b, look);
    return face;
}
