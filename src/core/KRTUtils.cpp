/*
 * Converts between text, numbers and raw bytes for the five value types, and between addresses and
 * hexadecimal text. Reading goes from bytes through DecodeValue to a double and on to text;
 * writing goes from text to a byte vector that is then stored. Integer text has two routes: the
 * lenient one turns malformed input into 0 and cuts off high bits, while the checked one throws.
 * Malformed float text throws on both. No state is kept between calls.
 */
#include "core/KRTUtils.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const std::string kFullWidthSpace = "\xE3\x80\x80";  // U+3000 in UTF-8

[[noreturn]] void InvalidInteger(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid floating point value");
}

std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The buffer starts zeroed, so bytes that ReadFrom leaves unfilled count as 0. Copying with memcpy
// avoids alignment and aliasing trouble.
template <typename T>
T ReadAt(TStream& stream, int64_t pos)
{
    T value{};
    uint8_t raw[sizeof(T)] = {};
    stream.ReadFrom(static_cast<uint64_t>(pos), raw, sizeof raw);
    std::memcpy(&value, raw, sizeof raw);
    return value;
}

template <typename T>
void WriteAt(TStream& stream, int64_t pos, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw);
    stream.WriteAt(static_cast<uint64_t>(pos), raw, sizeof raw);
}

}  // namespace

// The index found is cast to TValueType, so the names must stay in enum order. Labels must match
// exactly, while the English names ignore ASCII case. On false, `type` is left untouched.
bool ValueTypeFromText(const std::string& text, TValueType& type)
{
    static const char* const names[ValueTypeCount] = {"BYTE", "WORD", "DWORD", "SINGLE", "DOUBLE"};
    const std::string upper = UpperAscii(text);
    for (int i = 0; i < ValueTypeCount; ++i) {
        if (text == ValueTypeLabels[i] || upper == names[i]) {
            type = static_cast<TValueType>(i);
            return true;
        }
    }
    return false;
}

// The shift leaves the top 16 bits, and the mask 0x7FF0 picks the 11 exponent bits out of them.
// All ones there means infinity or NaN; 1.0 gives 0x3FF0 and passes.
bool IsValidFloat(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return ((bits >> 48) & 0x7FF0) != 0x7FF0;
}

// A double holds every 32-bit integer exactly, so one return type serves all five. `bytes` must
// supply as many bytes as the chosen case reads, up to 8.
double DecodeValue(TValueType type, const uint8_t* bytes)
{
    switch (type) {
    case vtByte: return bytes[0];
    case vtWord: { uint16_t v; std::memcpy(&v, bytes, 2); return v; }
    case vtDWord: { uint32_t v; std::memcpy(&v, bytes, 4); return v; }
    case vtSingle: { float v; std::memcpy(&v, bytes, 4); return v; }
    case vtDouble: { double v; std::memcpy(&v, bytes, 8); return v; }
    }
    return 0;
}

uint8_t StreamReadByte(TStream& s, int64_t pos) { return ReadAt<uint8_t>(s, pos); }
uint16_t StreamReadWord(TStream& s, int64_t pos) { return ReadAt<uint16_t>(s, pos); }
uint32_t StreamReadDWord(TStream& s, int64_t pos) { return ReadAt<uint32_t>(s, pos); }
double StreamReadSingle(TStream& s, int64_t pos) { return ReadAt<float>(s, pos); }
double StreamReadDouble(TStream& s, int64_t pos) { return ReadAt<double>(s, pos); }
void StreamWriteByte(TStream& s, int64_t pos, uint8_t v) { WriteAt(s, pos, v); }
void StreamWriteWord(TStream& s, int64_t pos, uint16_t v) { WriteAt(s, pos, v); }
void StreamWriteDWord(TStream& s, int64_t pos, uint32_t v) { WriteAt(s, pos, v); }
void StreamWriteSingle(TStream& s, int64_t pos, float v) { WriteAt(s, pos, v); }
void StreamWriteDouble(TStream& s, int64_t pos, double v) { WriteAt(s, pos, v); }

// N separators give N + 1 pieces, empty ones included: "a,,b" gives "a", "" and "b", and empty
// text gives one empty piece. `text` must not refer to an element of `list`, which is cleared
// first.
std::vector<std::string>& SplitString(const std::string& text, const std::string& separators,
                                      std::vector<std::string>& list)
{
    list.clear();
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (separators.find(text[i]) != std::string::npos) {
            list.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    list.push_back(text.substr(start));
    return list;
}

// Strips control characters as well as spaces. Without the unsigned cast, UTF-8 bytes above 127
// could compare as negative and be trimmed.
std::string TrimWhiteSpace(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// Trims again after each full-width space removed, so any mix of the two kinds disappears from
// both ends.
std::string TrimFullWidth(const std::string& text)
{
    std::string s = TrimWhiteSpace(text);
    const size_t w = kFullWidthSpace.size();
    while (s.compare(0, w, kFullWidthSpace) == 0) s = TrimWhiteSpace(s.substr(w));
    // A string of exactly one full-width space cannot reach this point, because the loop above has
    // already removed it.
    while (s.size() > w && s.compare(s.size() - w, w, kFullWidthSpace) == 0)
        s = TrimWhiteSpace(s.substr(0, s.size() - w));
    return s;
}

// Takes decimal, or up to 8 hexadecimal digits after "$" or "0x", with an optional sign.
// Hexadecimal is read as a 32-bit pattern, so "$FFFFFFFF" gives -1. Nothing is trimmed here: a
// stray space throws.
int32_t StrToInt(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) InvalidInteger(text);
    if (text[i] == '$' || (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X'))) {
        i += text[i] == '$' ? 1 : 2;
        if (i >= text.size() || text.size() - i > 8) InvalidInteger(text);
        uint32_t v = 0;
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) InvalidInteger(text);
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        // Unsigned subtraction wraps, so even $80000000 is negated without signed overflow.
        if (negative) v = 0u - v;
        return static_cast<int32_t>(v);
    }
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') InvalidInteger(text);
        v = v * 10 + (text[i] - '0');
        // Testing after each digit keeps long input from overflowing the 64-bit sum. The bound
        // lets 2147483648 through because it is valid with a minus sign; the check after the sign
        // is applied refuses it as a positive number.
        if (v > 2147483648LL) InvalidInteger(text);
    }
    if (negative) v = -v;
    if (v > 2147483647LL) InvalidInteger(text);
    return static_cast<int32_t>(v);
}

double StrToFloat(const std::string& text)
{
    // Validate by hand: the C library would also take "inf", "nan" and hexadecimal floats.
    const std::string s = TrimWhiteSpace(text);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ++digits; }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "."
    // fails.
    if (digits == 0) InvalidFloat(text);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; ++expDigits; }
        if (expDigits == 0) InvalidFloat(text);
    }
    if (i != s.size()) InvalidFloat(text);
    const double v = std::strtod(s.c_str(), nullptr);
    // Text such as "1e999" has a valid shape but overflows to infinity, so it is refused here.
    if (!std::isfinite(v)) InvalidFloat(text);
    return v;
}

// Guesses the base: any letter A to F makes the whole text hexadecimal, so "FF" gives 255 and
// "1e5" gives 485, while "10" stays ten. Commas are dropped, so "1,000" gives 1000. Empty,
// malformed or out-of-range text gives 0 instead of an exception, and "FFFFFFFF" gives -1 because
// StrToInt returns a signed 32-bit number.
int64_t AutoStrToInt(const std::string& text)
{
    std::string s = TrimFullWidth(text);
    std::string t;
    for (char c : s)
        if (c != ',') t += c;
    if (t.empty()) return 0;
    t = UpperAscii(t);
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'X') {
        t = "$" + t.substr(2);
    } else if (t.find('$') == std::string::npos && t.find_first_of("ABCDEF") != std::string::npos) {
        t = "$" + t;
    }
    try {
        return static_cast<int64_t>(StrToInt(t));
    } catch (const EConvertError&) {
        return 0;
    }
}

// Rounds to 15 significant digits, drops trailing zeros, then places the decimal point by the
// exponent. Negative zero prints as "0".
std::string FloatToStr(double value)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);  // d.dddddddddddddde±XX: 15 digits
    std::string repr(buf);
    const size_t ePos = repr.find('e');
    const int exponent = std::atoi(repr.c_str() + ePos + 1);
    const bool negative = repr[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (repr[i] != '.') digits += repr[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // With exponent 3, digits "15" are padded to "1500" and "12345" is split into "1234.5"; with
    // exponent -2, "5" becomes "0.05". Outside this range scientific form is used, as in "1E15" or
    // "2.5E-7".
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            out += digits + std::string(static_cast<size_t>(exponent + 1) - digits.size(), '0');
        } else {
            out += digits.substr(0, static_cast<size_t>(exponent + 1)) + "." +
                   digits.substr(static_cast<size_t>(exponent + 1));
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    }
    return out;
}

// Eight digits is a minimum, not a limit: longer addresses print in full.
std::string AddressToText(uint64_t address)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(address));
    return buf;
}

// Always reads hexadecimal, so "10" is 16 here, unlike in AutoStrToInt. Empty text, a bad digit or
// more than 16 digits gives 0, so the result alone cannot tell bad text from address 0.
uint64_t TextToAddress(const std::string& text)
{
    std::string t;
    for (char c : TrimFullWidth(text))
        if (c != ',') t += c;
    t = UpperAscii(t);
    if (t.size() >= 2 && t[0] == '0' && t[1] == 'X') t = t.substr(2);
    else if (!t.empty() && t[0] == '$') t = t.substr(1);
    if (t.empty() || t.size() > 16) return 0;
    uint64_t v = 0;
    for (char c : t) {
        const int d = HexDigit(c);
        if (d < 0) return 0;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    return v;
}

// The cast back from double is exact, since the integer types have at most 32 bits.
std::string ValueToText(TValueType type, const uint8_t* bytes)
{
    const double v = DecodeValue(type, bytes);
    if (IsFloatType(type)) return FloatToStr(v);
    return std::to_string(static_cast<uint64_t>(v));
}

// Eight zeroed bytes have room for the largest type.
std::string StreamReadValueText(TStream& stream, int64_t pos, TValueType type)
{
    uint8_t raw[8] = {};
    stream.ReadFrom(static_cast<uint64_t>(pos), raw, ValueSizes[type]);
    return ValueToText(type, raw);
}

namespace {

// A decimal above the signed 32-bit range that is still a double word (up to 4294967295).
bool LargeUnsignedDecimal(const std::string& text, uint64_t& value)
{
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum.
    if (text.empty() || text.size() > 10) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Smaller numbers return false as well and are left to the ordinary conversion. `value` has
    // been overwritten by then, so it counts only when the result is true.
    return value > 2147483647u && value <= 4294967295u;
}

// Puts the lowest byte first and drops bits beyond the type's size: 300 stored as a byte becomes
// 44.
std::vector<uint8_t> LowBytes(TValueType type, uint64_t bits)
{
    std::vector<uint8_t> out(static_cast<size_t>(ValueSizes[type]));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
    return out;
}

// Everything but vtSingle takes the 8-byte copy, so callers must have established a float type
// first.
std::vector<uint8_t> FloatBytes(TValueType type, double value)
{
    std::vector<uint8_t> out(static_cast<size_t>(ValueSizes[type]));
    if (type == vtSingle) {
        const auto f = static_cast<float>(value);
        std::memcpy(out.data(), &f, 4);
    } else {
        std::memcpy(out.data(), &value, 8);
    }
    return out;
}

}  // namespace

std::vector<uint8_t> ValueTextToBytes(TValueType type, const std::string& text)
{
    if (IsFloatType(type)) return FloatBytes(type, StrToFloat(text));
    // A double word above the signed range would read as 0 through AutoStrToInt.
    uint64_t large = 0;
    if (LargeUnsignedDecimal(TrimWhiteSpace(text), large)) return LowBytes(type, large);
    return LowBytes(type, static_cast<uint64_t>(AutoStrToInt(text)));
}

// The strict counterpart of ValueTextToBytes: malformed or oversized input throws instead of
// becoming 0 or losing its high bits.
std::vector<uint8_t> CheckedValueTextToBytes(TValueType type, const std::string& text)
{
    const std::string t = TrimWhiteSpace(text);
    if (IsFloatType(type)) {
        const double v = StrToFloat(t);
        // 1e39 is finite as a double but not as a single, so the narrowed value needs its own
        // test.
        if (type == vtSingle && !std::isfinite(static_cast<float>(v))) InvalidFloat(text);
        return FloatBytes(type, v);
    }
    // Tested before conversion so that a fraction gets its own error rather than the
    // invalid-integer one.
    if (t.find('.') != std::string::npos) throw EDataTypeError(IntegerTypeFractionMessage);
    uint64_t value = 0;
    if (!LargeUnsignedDecimal(t, value)) {
        std::string digits = t;
        if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits = "$" + digits.substr(2);
        value = static_cast<uint32_t>(StrToInt(digits));  // a negative number as its 32-bit pattern
    }
    // Since negatives arrive as 32-bit patterns, -1 becomes 4294967295: accepted for a double
    // word, refused for a byte or a word. The two zeros belong to the float types, which have
    // already returned.
    static const uint64_t limits[ValueTypeCount] = {255, 65535, 4294967295u, 0, 0};
    if (value > limits[type]) throw EDataOutOfBounds(MaximumValueMessage(static_cast<double>(limits[type])));
    return LowBytes(type, value);
}

std::string MaximumValueMessage(double limit)
{
    char message[96];
    std::snprintf(message, sizeof message, "本搜索类型所能搜索的最大值为 %.0f", limit);
    return message;
}

// Conversion comes before the write, so float text that throws leaves the stream unchanged.
// Malformed integer text does not throw and is written as 0.
void StreamWriteValueText(TStream& stream, int64_t pos, TValueType type, const std::string& text)
{
    const std::vector<uint8_t> bytes = ValueTextToBytes(type, text);
    stream.WriteAt(static_cast<uint64_t>(pos), bytes.data(), static_cast<int64_t>(bytes.size()));
}
