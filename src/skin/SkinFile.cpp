/*
 * Turns the text of a skin description into bitmap names, hot area records and file paths.
 * ReadHotArea does the main work: it fetches an area's line, has ParseHotAreaLine split it with
 * GetField, then reads the polygon from the section named after the area, each corner passing
 * through ParseCorner and SplitCommaText. Callers get the range of area indexes from
 * ReadHotAreaCount.
 */
#include "skin/SkinFile.h"

#include "core/Exceptions.h"
#include "core/KRTUtils.h"
#include "platform/Files.h"

#include <QDir>

namespace {
const QString BitmapSection = QStringLiteral("BITMAPINFO");
const QString HotAreaSection = QStringLiteral("HOTAREAINFO");

// The one INI reader of the program, with QString names and values.
QString ReadText(TIniFile& ini, const QString& section, const QString& key, const QString& defaultValue)
{
    return QString::fromStdString(ini.ReadString(section.toStdString(), key.toStdString(), defaultValue.toStdString()));
}

}  // namespace

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32) ++begin;
    while (end > begin && text[end - 1].unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

TSkinBitmapNames ReadBitmapNames(TIniFile& ini)
{
    // Each default is a name read earlier, so the order of these reads matters. With just
    // MaskBitmap "m.bmp" and MouseDownBitmap "d.bmp" given, Normal and Disabled become "m.bmp" and
    // Hover becomes "d.bmp", which makes HoverEnabled false.
    TSkinBitmapNames n;
    n.Mask = ReadText(ini, BitmapSection, QStringLiteral("MaskBitmap"), QStringLiteral("ERROR"));
    n.Normal = ReadText(ini, BitmapSection, QStringLiteral("MouseUpBitmap"), n.Mask);
    n.Down = ReadText(ini, BitmapSection, QStringLiteral("MouseDownBitmap"), n.Normal);
    n.Hover = ReadText(ini, BitmapSection, QStringLiteral("MouseOnBitmap"), n.Down);
    n.Disabled = ReadText(ini, BitmapSection, QStringLiteral("BtnDisableBitmap"), n.Normal);
    return n;
}

int ReadHotAreaCount(TIniFile& ini)
{
    const int count = ini.ReadInteger(HotAreaSection.toStdString(), "Count", 0);
    if (count > MaxHotAreas)
        throw Exception("Too many hot areas: " + std::to_string(count));
    return count < 0 ? 0 : count;
}

QString GetField(const QString& text, int n)
{
    if (n < 0) return QString();
    const QStringList fields = text.split(QLatin1Char('|'));
    return n < fields.size() ? fields[n] : QString();
}

HotAreaInfoRec ParseHotAreaLine(const QString& line)
{
    // "Play|TRUE|on||Start" gives a toggle named "Play" that is down, enabled and has the hint
    // "Start". The name is kept untrimmed, and "on" has no effect unless the second field is
    // "true". A "|" inside the hint would cut it short.
    HotAreaInfoRec area;
    area.Name = GetField(line, 0);
    area.Toggle = TrimBlanks(GetField(line, 1)).toLower() == QLatin1String("true");
    area.Down = area.Toggle && TrimBlanks(GetField(line, 2)).toLower() == QLatin1String("on");
    area.Disabled = TrimBlanks(GetField(line, 3)).toLower() == QLatin1String("disable");
    area.Hint = TrimBlanks(GetField(line, 4));
    return area;
}

QStringList SplitCommaText(const QString& value)
{
    QStringList tokens;
    const qsizetype n = value.size();
    // The bounds check lets the skipping loops run up to the end of the value without testing it
    // themselves.
    auto blank = [&](qsizetype i) { return i < n && value[i].unicode() >= 1 && value[i].unicode() <= 32; };
    qsizetype i = 0;
    while (blank(i)) ++i;
    while (i < n) {
        QString token;
        if (value[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (value[i] == QLatin1Char('"')) {
                    // Inside quotes a doubled quote adds one quote and the token goes on; a single
                    // one closes it. A missing closing quote lets the token run to the end of the
                    // value.
                    if (i + 1 < n && value[i + 1] == QLatin1Char('"')) {
                        token += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token += value[i++];
            }
        } else {
            // Only codes 1 to 32 separate: a NUL is part of a token (which then does not
            // convert) and must never stop the walk.
            const qsizetype start = i;
            while (i < n && !blank(i) && value[i] != QLatin1Char(',')) ++i;
            token = value.mid(start, i - start);
        }
        tokens << token;
        while (blank(i)) ++i;
        // One comma is consumed together with the blanks around it, so "a,,b" gives "a", "" and
        // "b", while "3 4" gives two tokens without any comma. A comma as the very last character
        // adds an empty token: "10," gives "10" and "".
        if (i < n && value[i] == QLatin1Char(',')) {
            if (i + 1 == n) tokens << QString();
            do ++i; while (blank(i));
        }
    }
    return tokens;
}

QPoint ParseCorner(const QString& value)
{
    const QStringList tokens = SplitCommaText(value);
    // A missing coordinate becomes an empty string, which StrToInt refuses. Tokens after the
    // second are ignored: "12, 34, 56" gives (12, 34).
    const QString x = tokens.size() > 0 ? tokens[0] : QString();
    const QString y = tokens.size() > 1 ? tokens[1] : QString();
    return QPoint(StrToInt(x.toStdString()), StrToInt(y.toStdString()));
}

void ReadHotArea(TIniFile& ini, int index, HotAreaInfoRec& area)
{
    const QString line = ReadText(ini, HotAreaSection, QString::number(index), QStringLiteral("NOT_DEFINED|false"));
    area = ParseHotAreaLine(line);
    // The section's key count sets the number of corners, but the corners are then read by the
    // names 1, 2, 3 and so on. Keys 1, 2 and 4 give a count of 3, with the third corner defaulting
    // to (0, 0) and key 4 left unread.
    area.PointCount = static_cast<int>(ini.ReadSection(area.Name.toStdString()).size());
    // Corners are appended one at a time, so when ParseCorner raises, Points holds the earlier
    // ones and is shorter than PointCount.
    area.Points.clear();
    area.Points.reserve(static_cast<size_t>(area.PointCount));
    for (int k = 1; k <= area.PointCount; ++k)
        area.Points.push_back(ParseCorner(ReadText(ini, area.Name, QString::number(k), QStringLiteral("0, 0"))));
}

QString SkinFilePath(const QString& skinFolder, const QString& name)
{
    QString relative = name;
    // "img\Up.bmp" becomes "img/Up.bmp" before it is joined to the folder, since QDir works with
    // forward slashes.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QDir(skinFolder).filePath(relative);
    return QString::fromStdString(platform::ResolvePathIgnoringCase(path.toStdString()));
}
