#pragma once
// Guide page files and their markup: the title line, the section of one entry, and the
// HTML page made of a section.
//
// Markup codes at the start of a trimmed line: "\c" centred, "\h" heading, "\c\h" centred
// heading, "\l" link whose target is the rest of the line, "\c\l" centred link, "\s" bold;
// "{\p\s caption" opens an entry's section (and, nested, a sub-heading), "}" closes a block.

#include <QString>
#include <QStringList>

// The text after "=" of the first line whose part before the first "=" is "Title " (with
// that one blank, ignoring letter case); empty when there is none.
[[nodiscard]] QString FindGuideTitle(const QStringList& lines);

// The lines of the section of `caption`, untrimmed, from its "{\p\s" (or "}{\p\s") line
// up to the line that closes its level; empty when the section is not there.
[[nodiscard]] QStringList CutGuideSection(const QStringList& lines, const QString& caption);

// Drops every "}" and turns every blank into "&nbsp;"; anything else, HTML tags
// included, passes, so page text may carry its own tags. Works on characters: a
// two-byte character whose second byte happens to be "}" stays whole.
[[nodiscard]] QString EscapeGuideText(const QString& text);

struct TGuidePageContext {
    QString Title;          // the page file's title
    QString ProgramFolder;  // ends with "/"; the page's background lies there
    QString PublisherUrl;   // target of "\c\l Wendelcorp"
};

// The HTML page of a section: fixed header lines, the converted lines, fixed footer lines.
[[nodiscard]] QStringList MarkupToHtml(const QStringList& section, const TGuidePageContext& context);

// The publisher's name that a "\c\l" line may give instead of an address.
inline constexpr const char* GuidePublisherName = "Wendelcorp";
