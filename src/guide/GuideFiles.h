#pragma once
// Files of the guide collection: the collection's text files are read as UTF-8 or
// GB18030 and split into lines; names from the index are looked up ignoring letter case;
// the rendered page is written in GB18030, as its header declares.

#include <QString>
#include <QStringList>

#include <string_view>

// Blanks and control characters (everything up to U+0020) removed at both ends; other
// white space such as the ideographic blank is text and stays.
[[nodiscard]] QString TrimGuideText(const QString& text);

// Lines of a text file (CR LF, LF or CR ends). Raises EFOpenError ("Cannot open file %s").
[[nodiscard]] QStringList ReadGuideLines(const QString& fileName);
// The same for the bytes of such a file.
[[nodiscard]] QStringList DecodeGuideLines(std::string_view bytes);

// `relative` (Windows "\" separators allowed) inside `folder` (ending with "/"), matched
// ignoring letter case when it does not exist under its exact name.
[[nodiscard]] QString GuidePath(const QString& folder, const QString& relative);
// The user's copy of a guide file when `userFolder` has one, else the shipped one.
[[nodiscard]] QString GuideReadPath(const QString& userFolder, const QString& shippedFolder, const QString& relative);

// The value of the first line whose name (the text before the first "=", blanks around
// it ignored) equals `name` ignoring letter case; `found` tells whether there was one.
[[nodiscard]] QString ReadLineValue(const QStringList& lines, const QString& name, bool* found = nullptr);

// "zarn.ini" of the program folder: where updates come from and the publisher's site.
struct TGuideConfig {
    QString DownloadUrl;   // "DownGamUrl"
    QString PublisherUrl;  // "PublisherUrl"; our own site when the line is missing
};
// Raises EFOpenError when "zarn.ini" is missing.
[[nodiscard]] TGuideConfig ReadGuideConfig(const QString& programFolder);

// The site shown for links to the publisher when "zarn.ini" names none.
inline constexpr const char* DefaultPublisherUrl = "https://www.zarniii.example/";

// Writes the lines (CR LF ends) in GB18030 (UTF-8 with a byte order mark when GB18030
// would read back as other text) through a temporary file renamed over the target. Raises EFCreateError ("Cannot create file %s").
void WriteGuidePage(const QString& fileName, const QStringList& lines);
