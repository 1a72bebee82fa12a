#include "CodePageText.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString DecodeCodePageText(const QByteArray& bytes)
{
    static const QByteArray bom("\xEF\xBB\xBF", 3);
    if (bytes.startsWith(bom)) return QString::fromUtf8(bytes.mid(3));

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;

    QStringDecoder gb("GB18030");
    return gb.decode(bytes);
}

QByteArray EncodeCodePageText(const QString& text)
{
    QStringEncoder gb("GB18030");
    return gb.encode(text);
}
