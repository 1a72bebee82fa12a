#pragma once
// Text of files that the program shares with the Chinese code page world (tables,
// settings, skins, the guide collection, zarn.ini). One rule decides how every such file
// reads (DetectTextEncoding): UTF-8 when it starts with a UTF-8 byte order mark, or when
// it is valid UTF-8 and holds a byte above 7F (what a Linux editor writes); GB18030 (a
// superset of GBK and GB2312) otherwise, pure ASCII included. Short GB18030 text can be
// valid UTF-8 too ("图片" is CD BC C6 AC); such a file reads as UTF-8, which is why what
// the program writes is checked to read back as written (EncodeText, TIniFile). Files are
// written as GB18030 so that they stay interchangeable with existing collections. Strings
// inside the program are UTF-8.

#include <string>
#include <string_view>

namespace platform {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);
// `bytes` with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD:
// text from outside (another program's window caption) as valid UTF-8.
[[nodiscard]] std::string ValidUtf8(std::string_view bytes);
// `bytes` as printable UTF-8: each byte that starts no well-formed UTF-8 sequence, and each
// control character other than tab and line feed (NUL, CR, ESC, DEL ...), as "\xHH" with
// two upper-case hexadecimal digits; everything else unchanged.
[[nodiscard]] std::string EscapeNonText(std::string_view bytes);
// ISO 8859-1 (Latin-1) bytes as UTF-8.
[[nodiscard]] std::string Latin1ToUtf8(std::string_view bytes);

// GB18030 bytes as UTF-8; a byte that starts no valid sequence becomes U+FFFD.
[[nodiscard]] std::string DecodeGB18030(std::string_view bytes);

enum class TTextEncoding { Gb18030, Utf8, Utf8Bom };

// How a file of these bytes reads (the rule above).
[[nodiscard]] TTextEncoding DetectTextEncoding(std::string_view bytes);
// The bytes a file of that encoding starts with: the UTF-8 byte order mark or nothing.
[[nodiscard]] std::string_view ByteOrderMark(TTextEncoding encoding);
// Text after the byte order mark as UTF-8 (UTF-8 bytes pass unchanged, even malformed ones),
// and back.
[[nodiscard]] std::string DecodeAs(std::string_view body, TTextEncoding encoding);
[[nodiscard]] std::string EncodeAs(std::string_view utf8, TTextEncoding encoding);

// File text as UTF-8, read by DetectTextEncoding's rule, without its byte order mark.
[[nodiscard]] std::string DecodeText(std::string_view bytes);

// UTF-8 text as GB18030 bytes. GB18030 covers all of Unicode, so only malformed input
// bytes are lost; each becomes "?".
[[nodiscard]] std::string EncodeGB18030(std::string_view utf8);

// Text as a file the program writes: GB18030 when that reads back (DecodeText) as
// exactly `utf8`, else UTF-8 with a byte order mark, which always does (bytes that are no
// UTF-8, kept from a file read with a byte order mark, included).
[[nodiscard]] std::string EncodeText(std::string_view utf8);

}  // namespace platform
