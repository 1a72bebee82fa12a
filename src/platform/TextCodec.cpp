/*
 * Converts file text between GB18030 and UTF-8, decides which of the two a file holds, and cleans
 * up bytes that are no valid text. Two engines do the work: iconv, wrapped in Converter, for
 * GB18030, and the hand-written SequenceLength for checking UTF-8. Reading goes from
 * DetectTextEncoding through ByteOrderMark, which is cut off, to DecodeAs. Writing encodes first,
 * then runs that same reading path over the result to choose the form to keep. No state outlives a
 * call.
 */
#include "platform/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace platform {

namespace {

// One conversion descriptor for the length of one call (descriptors keep shift state,
// so they are never shared between threads).
class Converter {
public:
    Converter(const char* to, const char* from) : FHandle(::iconv_open(to, from))
    {
        // Throwing here means the destructor does not run, so iconv_close never gets the invalid
        // handle.
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { ::iconv_close(FHandle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; a sequence that does not convert is skipped by one byte and
    // replaced by `substitute`.
    std::string Convert(std::string_view in, std::string_view substitute)
    {
        std::string out;
        // A two-byte GB18030 character often becomes three bytes of UTF-8, hence the factor of
        // 3/2; this is only a hint, as the string still grows.
        out.reserve(in.size() * 3 / 2 + 16);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buffer[4096];
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t r = ::iconv(FHandle, &src, &left, &dst, &room);
            // Appended before the result is looked at: iconv may have converted a good stretch
            // before it stopped at an error.
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r != static_cast<size_t>(-1)) continue;
            // The buffer is full, but src and left have moved past what was converted, so the next
            // round goes on from there.
            if (errno == E2BIG) continue;
            // EILSEQ (invalid) or EINVAL (cut off at the end): skip one byte.
            out.append(substitute);
            // iconv leaves src at the start of the sequence it refused, so this step is what keeps
            // the loop from meeting the same error forever.
            ++src;
            --left;
            ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        }
        // With no input left, iconv writes out whatever the descriptor still holds.
        char* dst = buffer;
        size_t room = sizeof buffer;
        ::iconv(FHandle, nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
        return out;
    }

private:
    iconv_t FHandle;
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence that starts at p[i] (i < n); 0 when none
// does (no overlong forms, surrogates or code points above U+10FFFF).
size_t SequenceLength(const unsigned char* p, size_t n, size_t i)
{
    const unsigned char c = p[i];
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // C0 and C1 fall through to 0, since they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c == 0xED) { len = 3; hi = 0x9F; }  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }  // up to U+10FFFF
    else return 0;
    // Must come before p[i + 1] is read; n - i cannot wrap because i < n.
    if (n - i < len) return 0;
    // E0 9F BF, for example, fails here as 9F is below A0: it would be an overlong U+07FF, which
    // fits in two bytes.
    if (p[i + 1] < lo || p[i + 1] > hi) return 0;
    for (size_t k = 2; k < len; ++k)
        if ((p[i + k] & 0xC0) != 0x80) return 0;
    return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = SequenceLength(p, bytes.size(), i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string ValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = SequenceLength(p, bytes.size(), i);
        // Only one byte is given up, so text right after the damage survives: E4 BD 41 becomes two
        // U+FFFD and then "A".
        if (len == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string EscapeNonText(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = SequenceLength(p, bytes.size(), i);
        const unsigned char c = p[i];
        // Only one-byte controls are caught; U+0080 to U+009F take two bytes and pass unchanged.
        // Byte 1B comes out as \x1B.
        if (len == 0 || (len == 1 && ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F))) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // char may be signed, which would make bytes above 7F negative and spoil the comparison
        // and the shift.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // E9 gives C0 | 3 = C3 and 80 | 29 = A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string DecodeGB18030(std::string_view bytes)
{
    Converter converter("UTF-8", "GB18030");
    return converter.Convert(bytes, "\xEF\xBF\xBD");
}

TTextEncoding DetectTextEncoding(std::string_view bytes)
{
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) return TTextEncoding::Utf8Bom;
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Empty input counts as ASCII and so reads as GB18030.
    return !ascii && IsValidUtf8(bytes) ? TTextEncoding::Utf8 : TTextEncoding::Gb18030;
}

std::string_view ByteOrderMark(TTextEncoding encoding)
{
    return encoding == TTextEncoding::Utf8Bom ? kUtf8Bom : std::string_view();
}

std::string DecodeAs(std::string_view body, TTextEncoding encoding)
{
    return encoding == TTextEncoding::Gb18030 ? DecodeGB18030(body) : std::string(body);
}

std::string EncodeAs(std::string_view utf8, TTextEncoding encoding)
{
    return encoding == TTextEncoding::Gb18030 ? EncodeGB18030(utf8) : std::string(utf8);
}

std::string DecodeText(std::string_view bytes)
{
    const TTextEncoding encoding = DetectTextEncoding(bytes);
    return DecodeAs(bytes.substr(ByteOrderMark(encoding).size()), encoding);
}

std::string EncodeGB18030(std::string_view utf8)
{
    Converter converter("GB18030", "UTF-8");
    return converter.Convert(utf8, "?");
}

std::string EncodeText(std::string_view utf8)
{
    std::string gb = EncodeGB18030(utf8);
    // "图片" encodes to CD BC C6 AC, which reads back as U+037C U+01AC, so it differs and takes the
    // byte order mark path. Malformed input, turned into "?", differs too.
    if (DecodeText(gb) == utf8) return gb;
    std::string out(kUtf8Bom);
    out.append(utf8);
    return out;
}

}  // namespace platform
