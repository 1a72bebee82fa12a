#pragma once
// Text of files that the program shares with the Chinese code page world: read as UTF-8
// when they carry a UTF-8 byte order mark or are valid UTF-8, otherwise as GB18030 (a
// superset of GBK and GB2312); written as GB18030 so that they stay interchangeable with
// existing collections. Strings inside the program are UTF-8.

#include <string>
#include <string_view>

namespace platform {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF).
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);
// `bytes` with each byte that starts no well-formed UTF-8 sequence replaced by U+FFFD:
// text from outside (another program's window caption) as valid UTF-8.
[[nodiscard]] std::string ValidUtf8(std::string_view bytes);
// ISO 8859-1 (Latin-1) bytes as UTF-8.
[[nodiscard]] std::string Latin1ToUtf8(std::string_view bytes);

// GB18030 bytes as UTF-8; a byte that starts no valid sequence becomes U+FFFD.
[[nodiscard]] std::string DecodeGB18030(std::string_view bytes);

// File text as UTF-8: without its byte order mark when it has one, unchanged when it is
// valid UTF-8, else decoded as GB18030.
[[nodiscard]] std::string DecodeText(std::string_view bytes);

// UTF-8 text as GB18030 bytes. GB18030 covers all of Unicode, so only malformed input
// bytes are lost; each becomes "?".
[[nodiscard]] std::string EncodeGB18030(std::string_view utf8);

// Text as a file the program writes: GB18030 when that reads back (DecodeText) as
// exactly `utf8`, else UTF-8 with a byte order mark, which always does (bytes that are no
// UTF-8, kept from a file read with a byte order mark, included).
[[nodiscard]] std::string EncodeText(std::string_view utf8);

}  // namespace platform
