#include "SkinFile.h"

#include "Exceptions.h"
#include "KRTUtils.h"
#include "platform/Files.h"

#include <QDir>

namespace {
const QString BitmapSection = QStringLiteral("BITMAPINFO");
const QString HotAreaSection = QStringLiteral("HOTAREAINFO");
}  // namespace

TSkinBitmapNames ReadBitmapNames(const TIniText& ini)
{
    TSkinBitmapNames n;
    n.Mask = ini.ReadString(BitmapSection, QStringLiteral("MaskBitmap"), QStringLiteral("ERROR"));
    n.Normal = ini.ReadString(BitmapSection, QStringLiteral("MouseUpBitmap"), n.Mask);
    n.Down = ini.ReadString(BitmapSection, QStringLiteral("MouseDownBitmap"), n.Normal);
    n.Hover = ini.ReadString(BitmapSection, QStringLiteral("MouseOnBitmap"), n.Down);
    n.Disabled = ini.ReadString(BitmapSection, QStringLiteral("BtnDisableBitmap"), n.Normal);
    return n;
}

int ReadHotAreaCount(const TIniText& ini)
{
    const int count = ini.ReadInteger(HotAreaSection, QStringLiteral("Count"), 0);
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
    auto blank = [&](qsizetype i) { return i < n && value[i].unicode() >= 1 && value[i].unicode() <= 32; };
    qsizetype i = 0;
    while (blank(i)) ++i;
    while (i < n) {
        QString token;
        if (value[i] == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (value[i] == QLatin1Char('"')) {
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
            const qsizetype start = i;
            while (i < n && value[i].unicode() > 32 && value[i] != QLatin1Char(',')) ++i;
            token = value.mid(start, i - start);
        }
        tokens << token;
        while (blank(i)) ++i;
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
    const QString x = tokens.size() > 0 ? tokens[0] : QString();
    const QString y = tokens.size() > 1 ? tokens[1] : QString();
    return QPoint(StrToInt(x.toStdString()), StrToInt(y.toStdString()));
}

void ReadHotArea(const TIniText& ini, int index, HotAreaInfoRec& area)
{
    const QString line = ini.ReadString(HotAreaSection, QString::number(index), QStringLiteral("NOT_DEFINED|false"));
    area = ParseHotAreaLine(line);
    area.PointCount = static_cast<int>(ini.SectionKeys(area.Name).size());
    area.Points.clear();
    area.Points.reserve(static_cast<size_t>(area.PointCount));
    for (int k = 1; k <= area.PointCount; ++k)
        area.Points.push_back(ParseCorner(ini.ReadString(area.Name, QString::number(k), QStringLiteral("0, 0"))));
}

QString SkinFilePath(const QString& skinFolder, const QString& name)
{
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QDir(skinFolder).filePath(relative);
    return QString::fromStdString(platform::ResolvePathIgnoringCase(path.toStdString()));
}
