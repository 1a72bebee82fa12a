/*
 * Converts guide page text to HTML in separate steps. A caller takes the title and one entry's
 * section out of the same lines, then passes the section to MarkupToHtml with a context holding
 * that title. CutGuideSection follows the nesting of the blocks, while MarkupToHtml looks at each
 * line by itself and relies on the section being cut already.
 */
#include "guide/GuideMarkup.h"

#include "guide/GuideFiles.h"

QString FindGuideTitle(const QStringList& lines)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        // Neither side is trimmed: "Title =X" matches, while "Title=X" and " Title =X" do not. The
        // title keeps any blank after "=".
        if (line.left(eq).compare(QLatin1String("Title "), Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return {};
}

// The caption must match exactly, letter case included, and come without outer blanks, since it is
// compared with trimmed lines. A section that is never closed runs to the end of the file.
QStringList CutGuideSection(const QStringList& lines, const QString& caption)
{
    const QString open = QStringLiteral("{\\p\\s") + caption;
    const QString reopen = QStringLiteral("}{\\p\\s") + caption;
    QStringList taken;
    bool capturing = false;
    int level = 0;
    for (qsizetype i = 0, start = -1; i < lines.size(); ++i) {
        const QString trimmed = TrimGuideText(lines.at(i));
        // Tested on every line: a second section of the same caption starts over.
        if (trimmed == open || trimmed == reopen) {
            // A repeat met while still capturing sets the level back to 1 but keeps the lines
            // already taken. One after the closing line is not reached, because the loop has
            // ended.
            capturing = true;
            start = i;
            level = 1;
        }
        if (!capturing) continue;
        // The opening line is already counted in level = 1. Counted again, "{" would give 2, and
        // "}{" would give 0 and end the section at once.
        if (!trimmed.isEmpty() && i != start) {
            if (trimmed.startsWith(u'{')) ++level;
            if (trimmed.startsWith(u'}')) {
                // The closing line is not taken. With "{\p\sA", "x", "{\p\sB", "y", "}", "z", "}"
                // the level goes 1, 2, 1, 0, and the first six lines are returned.
                if (--level == 0) break;
            }
            // "}{" closes one block and opens the next. At level 2 it leaves the level unchanged;
            // at level 1 the break above has already ended the section.
            if (trimmed.startsWith(QLatin1String("}{"))) ++level;
        }
        taken.append(lines.at(i));
    }
    return taken;
}

QString EscapeGuideText(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 2);
    for (const QChar c : text) {
        if (c == u'}') continue;
        if (c == u' ')
            out += QLatin1String("&nbsp;");
        else
            out += c;
    }
    return out;
}

QStringList MarkupToHtml(const QStringList& section, const TGuidePageContext& context)
{
    QStringList html{
        QStringLiteral("<html>"),
        QStringLiteral("<head>"),
        QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"),
        QStringLiteral("<title>") + context.Title + QStringLiteral("</title>"),
        QStringLiteral("<meta name=\"GENERATOR\" content=\"ZARN II by Ostrelsoft\">"),
        QStringLiteral("<style type=\"text/css\">"),
        QStringLiteral("<!--"),
        QString::fromUtf8(".p3{font-size:14.8px;font-family:宋体;}"),
        QStringLiteral("-->"),
        QStringLiteral("</style>"),
        QStringLiteral("</head>"),
        QStringLiteral("<body background=\"") + context.ProgramFolder + QStringLiteral("backgnd.jpg\">"),
        QStringLiteral("<table width=\"100%\" border=0 cellspacing=0 cellpadding=0>"),
        QStringLiteral("<tr><td width=\"100%\" class=p3>"),
    };
    for (const QString& line : section) {
        const QString t = TrimGuideText(line);
        // k is the length of the code plus one: "\c\l" has four characters, so its text starts at
        // from(5).
        auto from = [&t](int k) { return t.mid(k - 1); };  // T[k..], counting from 1
        // Longer codes are tested before their own beginnings: "\c\l" and "\c\h" also start with
        // "\c" and would otherwise come out as centred text showing the rest of the code.
        if (t.isEmpty() || t == QLatin1String("}")) {
            html << QStringLiteral("<BR>");
        } else if (t.startsWith(QLatin1String("{\\p\\s"))) {
            html << QStringLiteral("<b>") + EscapeGuideText(from(6)) + QStringLiteral("</b>") << QStringLiteral("<hr>");
        } else if (t.startsWith(QLatin1String("}{\\p\\s"))) {
            html << QStringLiteral("<br>") << QStringLiteral("<b>") + EscapeGuideText(from(7)) + QStringLiteral("</b>")
                 << QStringLiteral("<hr>");
        } else if (t.startsWith(QLatin1String("\\c\\l"))) {
            const QString target = TrimGuideText(from(5));
            const QString href = target == QLatin1String(GuidePublisherName) ? context.PublisherUrl : target;
            html << QStringLiteral("<center>") << QStringLiteral("<a href=\"") + href + QStringLiteral("\">")
                 << EscapeGuideText(from(5)) + QStringLiteral("</a></center>");
        } else if (t.startsWith(QLatin1String("\\c\\h"))) {
            html << QStringLiteral("<center>") << QStringLiteral("<font size=+1><b>") + EscapeGuideText(from(5))
                 << QStringLiteral("</b></font></center>");
        } else if (t.startsWith(QLatin1String("\\c"))) {
            html << QStringLiteral("<center>") + EscapeGuideText(from(3)) + QStringLiteral("</center>");
        } else if (t.startsWith(QLatin1String("\\h"))) {
            html << QStringLiteral("<font size=+1><b>") + EscapeGuideText(from(3)) + QStringLiteral("</b></font>");
        } else if (t.startsWith(QLatin1String("\\l"))) {
            // The address is taken unescaped, since escaping would change its blanks and drop any
            // "}"; only the visible text is escaped.
            html << QStringLiteral("<a href=\"") + from(3) + QStringLiteral("\">") + EscapeGuideText(from(3)) +
                        QStringLiteral("</a><br>");
        } else if (t.startsWith(QLatin1String("\\s"))) {
            html << QStringLiteral("<b>") + EscapeGuideText(from(3)) + QStringLiteral("</b>");
        } else {
            // Uses the untrimmed line, so leading blanks survive as "&nbsp;" and keep the
            // indentation.
            html << EscapeGuideText(line);
        }
    }
    html << QStringLiteral("</td></tr>") << QStringLiteral("</table>") << QStringLiteral("</body>")
         << QStringLiteral("</html>");
    return html;
}
