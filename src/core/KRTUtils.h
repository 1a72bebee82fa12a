#pragma once
// The five value types, typed access to a stream position, and the text conventions
// for values and addresses shared by the engine and both programs.

#include "core/Exceptions.h"
#include "core/Stream.h"

#include <cstdint>
#include <string>
#include <vector>

enum TValueType : uint8_t { vtByte = 0, vtWord = 1, vtDWord = 2, vtSingle = 3, vtDouble = 4 };

inline constexpr int ValueTypeCount = 5;
inline constexpr int ValueSizes[ValueTypeCount] = {1, 2, 4, 4, 8};
// The labels in enumeration order, as the type combo box lists them.
inline constexpr const char* ValueTypeLabels[ValueTypeCount] = {"字节", "字", "双字", "短浮点", "长浮点"};

// Accepts a label or one of byte, word, dword, single, double (any case).
[[nodiscard]] bool ValueTypeFromText(const std::string& text, TValueType& type);

[[nodiscard]] inline bool IsFloatType(TValueType t) { return t == vtSingle || t == vtDouble; }

// False exactly when all eleven exponent bits are set (NaN or infinity).
[[nodiscard]] bool IsValidFloat(double value);

// The number a stored value stands for: integers unsigned, a single widened exactly.
[[nodiscard]] double DecodeValue(TValueType type, const uint8_t* bytes);

// Typed readers: bytes the stream does not deliver read as zero; the stream's position
// is restored, also when the stream raises.
[[nodiscard]] uint8_t StreamReadByte(TStream& stream, int64_t pos);
[[nodiscard]] uint16_t StreamReadWord(TStream& stream, int64_t pos);
[[nodiscard]] uint32_t StreamReadDWord(TStream& stream, int64_t pos);
[[nodiscard]] double StreamReadSingle(TStream& stream, int64_t pos);
[[nodiscard]] double StreamReadDouble(TStream& stream, int64_t pos);
// Typed writers: a write the stream refuses is silent; the position is restored.
void StreamWriteByte(TStream& stream, int64_t pos, uint8_t value);
void StreamWriteWord(TStream& stream, int64_t pos, uint16_t value);
void StreamWriteDWord(TStream& stream, int64_t pos, uint32_t value);
void StreamWriteSingle(TStream& stream, int64_t pos, float value);
void StreamWriteDouble(TStream& stream, int64_t pos, double value);

// Cuts `text` at every byte found in `separators`; empty pieces are kept.
std::vector<std::string>& SplitString(const std::string& text, const std::string& separators,
                                      std::vector<std::string>& list);

// Trims codes <= 32 from both ends.
[[nodiscard]] std::string TrimWhiteSpace(const std::string& text);
// Trims codes <= 32 and the full-width space U+3000 from both ends (kept in the middle).
[[nodiscard]] std::string TrimFullWidth(const std::string& text);

// Integer conversion of the platform: optional sign, decimal digits or "$" with up to
// eight hexadecimal digits (a 32-bit pattern); must fit a signed 32-bit integer.
// Raises EConvertError "'%s' is not a valid integer value".
[[nodiscard]] int32_t StrToInt(const std::string& text);
// Float conversion with "." as the decimal point and an optional exponent.
// Raises EConvertError "'%s' is not a valid floating point value".
[[nodiscard]] double StrToFloat(const std::string& text);

// Address or integer text with automatic hexadecimal detection; never raises (0 on error).
[[nodiscard]] int64_t AutoStrToInt(const std::string& text);

// General format, 15 significant digits: "1.5", "100", "1E-6", "1.23456789012346E20".
[[nodiscard]] std::string FloatToStr(double value);

// Address text: upper-case hexadecimal, at least eight digits.
[[nodiscard]] std::string AddressToText(uint64_t address);
// Typed address text: always hexadecimal, up to sixteen digits; invalid text gives 0.
[[nodiscard]] uint64_t TextToAddress(const std::string& text);

// A stored value as the user sees it (unsigned decimal or general float text).
[[nodiscard]] std::string ValueToText(TValueType type, const uint8_t* bytes);
// Reads one value of `type` at `pos` and returns its text.
[[nodiscard]] std::string StreamReadValueText(TStream& stream, int64_t pos, TValueType type);
// Writes typed value text as an edit does: integers through AutoStrToInt (low bits),
// floats through StrToFloat (raises EConvertError on bad text).
void StreamWriteValueText(TStream& stream, int64_t pos, TValueType type, const std::string& text);
// The bytes of typed value text (same rules as StreamWriteValueText; a decimal up to
// 4294967295 keeps its value).
[[nodiscard]] std::vector<uint8_t> ValueTextToBytes(TValueType type, const std::string& text);
// The bytes of typed value text that must not be guessed at: integers as search text
// reads them (sign, decimal, "$" or "0x" and hexadecimal; no fraction) and decimals up to
// 4294967295, within the type's range; floats finite in the type. Raises the search
// text's errors: EConvertError, EDataTypeError, EDataOutOfBounds.
[[nodiscard]] std::vector<uint8_t> CheckedValueTextToBytes(TValueType type, const std::string& text);

// The search text's messages for a fraction with an integer type and for a value above
// the type's maximum.
inline constexpr const char* IntegerTypeFractionMessage = "数据格式错误：当前搜索方式为整数，请不要输入小数";
[[nodiscard]] std::string MaximumValueMessage(double limit);
