#include "CodePageText.h"

#include "platform/TextCodec.h"

#include <QStringEncoder>

QString DecodeCodePageText(const QByteArray& bytes)
{
    // One rule for every text file of the program.
    return QString::fromStdString(platform::DecodeText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

QByteArray EncodeCodePageText(const QString& text)
{
    QStringEncoder gb("GB18030");
    return gb.encode(text);
}
