#include "TextCodec.h"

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
        out.reserve(in.size() * 3 / 2 + 16);
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buffer[4096];
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            const size_t r = ::iconv(FHandle, &src, &left, &dst, &room);
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            // EILSEQ (invalid) or EINVAL (cut off at the end): skip one byte.
            out.append(substitute);
            ++src;
            --left;
            ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        }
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

bool IsValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) { len = 3; lo = 0xA0; }
        else if (c == 0xED) { len = 3; hi = 0x9F; }  // no surrogates
        else if (c >= 0xE1 && c <= 0xEF) len = 3;
        else if (c == 0xF0) { len = 4; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) { len = 4; hi = 0x8F; }  // up to U+10FFFF
        else return false;
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string DecodeGB18030(std::string_view bytes)
{
    Converter converter("UTF-8", "GB18030");
    return converter.Convert(bytes, "\xEF\xBF\xBD");
}

std::string DecodeText(std::string_view bytes)
{
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) return std::string(bytes.substr(kUtf8Bom.size()));
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return DecodeGB18030(bytes);
}

std::string EncodeGB18030(std::string_view utf8)
{
    Converter converter("GB18030", "UTF-8");
    return converter.Convert(utf8, "?");
}

}  // namespace platform
