#pragma once
// Text files written for the Chinese code page: read as UTF-8 when they carry a UTF-8
// byte order mark or are valid UTF-8, otherwise as GB18030 (a superset of GBK/GB2312);
// written as GB18030 so they stay interchangeable with existing collections.

#include <QByteArray>
#include <QString>

[[nodiscard]] QString DecodeCodePageText(const QByteArray& bytes);
[[nodiscard]] QByteArray EncodeCodePageText(const QString& text);
