/*
 * Turns guide files into decoded lines, finds files by name across two folders, looks up
 * name=value lines and writes the rendered page. Raw bytes pass through one decoder and one line
 * splitter, so a file on disk and bytes just downloaded follow the same rules. The functions share
 * no state; a file that cannot be opened or written is raised as an exception carrying its path
 * and the reported error text.
 */
#include "guide/GuideFiles.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "core/Exceptions.h"

#include <QFileInfo>

#include <cstdint>
#include <vector>

QString TrimGuideText(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20) --end;
    return text.mid(begin, end - begin);
}

QStringList ReadGuideLines(const QString& fileName)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::ReadWholeFile(fileName.toStdString(), bytes, &error))
        throw CannotOpenFile(fileName.toStdString(), error);
    return DecodeGuideLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

QStringList DecodeGuideLines(std::string_view bytes)
{
    const std::string text = platform::DecodeText(bytes);
    QStringList lines;
    const QString all = QString::fromStdString(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all.at(i);
        if (c != u'\r' && c != u'\n') continue;
        lines.append(all.mid(start, i - start));
        // CR LF is one line end: the LF is skipped here, otherwise "a\r\nb" would give an empty
        // line between a and b.
        if (c == u'\r' && i + 1 < all.size() && all.at(i + 1) == u'\n') ++i;
        start = i + 1;
    }
    // Only text after the last line end adds a line, so "a\n" gives one line, "a\n\n" gives two
    // and empty input gives none.
    if (start < all.size()) lines.append(all.mid(start));
    return lines;
}

QString GuidePath(const QString& folder, const QString& relative)
{
    QString rel = relative;
    rel.replace(u'\\', u'/');
    return QString::fromStdString(platform::ResolvePathIgnoringCase((folder + rel).toStdString()));
}

QString GuideReadPath(const QString& userFolder, const QString& shippedFolder, const QString& relative)
{
    // With one folder for both roles the second look-up would repeat the first, so it is skipped.
    if (userFolder != shippedFolder) {
        const QString mine = GuidePath(userFolder, relative);
        if (QFileInfo::exists(mine)) return mine;
    }
    return GuidePath(shippedFolder, relative);
}

QString ReadLineValue(const QStringList& lines, const QString& name, bool* found)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) continue;
        if (TrimGuideText(line.left(eq)).compare(name, Qt::CaseInsensitive) != 0) continue;
        if (found) *found = true;
        return TrimGuideText(line.mid(eq + 1));
    }
    if (found) *found = false;
    return {};
}

TGuideConfig ReadGuideConfig(const QString& programFolder)
{
    const QStringList lines = ReadGuideLines(GuidePath(programFolder, QStringLiteral("zarn.ini")));
    TGuideConfig config;
    config.DownloadUrl = ReadLineValue(lines, QStringLiteral("DownGamUrl"));
    bool found = false;
    config.PublisherUrl = ReadLineValue(lines, QStringLiteral("PublisherUrl"), &found);
    // An empty value counts like a missing line, so PublisherUrl is never empty; DownloadUrl has
    // no such fallback and may be.
    if (!found || config.PublisherUrl.isEmpty()) config.PublisherUrl = QString::fromLatin1(DefaultPublisherUrl);
    return config;
}

void WriteGuidePage(const QString& fileName, const QStringList& lines)
{
    const std::string bytes = platform::EncodeText((lines.join(QStringLiteral("\r\n")) + "\r\n").toStdString());
    std::string error;
    if (!platform::WriteFileAtomically(fileName.toStdString(), bytes.data(), bytes.size(), &error))
        throw CannotCreateFile(fileName.toStdString(), error);
}
