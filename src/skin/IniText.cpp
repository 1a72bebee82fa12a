/*
 * Parses INI text into a list of sections with their entries at construction and answers lookups
 * from that list without going back to the file. FromFile reads the bytes, decodes them through
 * DecodeCodePageText and hands the text to the parsing constructor. The lookups go through
 * FindSection, and ReadInteger builds on ReadString, so they share the same matching rules.
 */
#include "IniText.h"

#include "CodePageText.h"
#include "Exceptions.h"
#include "KRTUtils.h"
#include "platform/Files.h"

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

TIniText::TIniText(const QString& text)
{
    Section* current = nullptr;
    // Splitting at line feeds alone also serves files with CR LF ends: the carriage return is code
    // 13, which TrimBlanks drops below.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = TrimBlanks(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // Without a closing bracket the length is -1 and the name runs to the end of the line.
            // "[ Main ]" has close = 7, so six characters are cut out and trimmed to "Main".
            const QString name = TrimBlanks(line.mid(1, close < 0 ? -1 : close - 1));
            Sections.push_back(Section{name, {}});
            current = &Sections.back();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Entries ahead of the first section header and lines without "=" are dropped. The split
        // is at the first "=", so "a=b=c" gives key "a" and value "b=c".
        if (current == nullptr || eq < 0) continue;
        current->Entries.push_back(Entry{TrimBlanks(line.left(eq)), TrimBlanks(line.mid(eq + 1))});
    }
}

TIniText TIniText::FromFile(const QString& fileName)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!platform::ReadWholeFile(fileName.toStdString(), bytes, &error)) {
        // Like a missing file, an unreadable one reads as defaults; a device, a fifo or a
        // huge file is refused with its reason.
        if (platform::IsRefusedFile(error)) throw EFOpenError("Cannot open file " + fileName.toStdString() + ": " + error);
        return TIniText();
    }
    return TIniText(DecodeCodePageText(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<qsizetype>(bytes.size()))));
}

// A later section of the same name stays in the list but is not reached here, and its keys are not
// merged into the first. The pointer refers into Sections, so it must not outlive this object.
const TIniText::Section* TIniText::FindSection(const QString& name) const
{
    const QString wanted = TrimBlanks(name);
    for (const Section& s : Sections)
        if (s.Name.compare(wanted, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

QString TIniText::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Section* s = FindSection(section);
    if (s == nullptr) return defaultValue;
    const QString wanted = TrimBlanks(key);
    for (const Entry& e : s->Entries)
        if (e.Key.compare(wanted, Qt::CaseInsensitive) == 0) return e.Value;
    return defaultValue;
}

int TIniText::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const QString text = ReadString(section, key, QString());
    // A key present with an empty value is treated like a missing one.
    if (text.isEmpty()) return defaultValue;
    try {
        return StrToInt(text.toStdString());
    } catch (const EConvertError&) {
        return defaultValue;
    }
}

QStringList TIniText::SectionKeys(const QString& section) const
{
    // A key written twice is listed twice, although ReadString returns just the first value.
    QStringList keys;
    if (const Section* s = FindSection(section))
        for (const Entry& e : s->Entries) keys << e.Key;
    return keys;
}

bool TIniText::SectionExists(const QString& section) const { return FindSection(section) != nullptr; }
