/*
 * Translates between Qt key events, shortcut codes and display text. ShortcutFromQt takes the key
 * from VirtualKeyFromQt and adds the modifier bits, ApplyHotKeyRules replaces modifier
 * combinations a field refuses, and HotKeyText turns the resulting code into words. A code holds
 * the virtual key in the KeyMask bits and Shift, Ctrl and Alt in separate bits. Key 0 means no
 * hotkey throughout. The lookups run over small constant tables, and nothing is stored between
 * calls.
 */
#include "hotkey/VirtualKeys.h"

#include "hotkey/HookKey.h"

#include <iterator>

namespace hotkey {
namespace {

struct TKeyName {
    uint32_t VirtualKey;
    const char* Name;
};

// Names of the keys whose name is not their character.
const TKeyName kNames[] = {
    {0x08, "Backspace"}, {0x09, "Tab"},    {0x0D, "Enter"},    {0x13, "Pause"},     {0x14, "Caps Lock"},
    {0x1B, "Esc"},       {0x20, "Space"},  {0x21, "Page Up"},  {0x22, "Page Down"}, {0x23, "End"},
    {0x24, "Home"},      {0x25, "Left"},   {0x26, "Up"},       {0x27, "Right"},     {0x28, "Down"},
    {0x2C, "Print Screen"}, {0x2D, "Insert"}, {0x2E, "Delete"}, {0x6A, "Num *"},    {0x6B, "Num +"},
    {0x6C, "Num Enter"}, {0x6D, "Num -"},  {0x6E, "Num Del"},  {0x6F, "Num /"},     {0x90, "Num Lock"},
    {0x91, "Scroll Lock"}, {0xBA, ";"},    {0xBB, "="},        {0xBC, ","},         {0xBD, "-"},
    {0xBE, "."},         {0xBF, "/"},      {0xC0, "`"},        {0xDB, "["},         {0xDC, "\\"},
    {0xDD, "]"},         {0xDE, "'"},
};

// Main-keyboard symbols, unshifted and shifted, and their key.
struct TSymbolKey {
    int QtKey;
    uint32_t VirtualKey;
};
// Qt reports the character typed, not the physical key, so both characters of a key are listed:
// "+" and "=" each give 0xBB. Shifted digits lead back to their digit, so "!" gives 0x31, the 1
// key.
const TSymbolKey kSymbols[] = {
    {Qt::Key_Semicolon, 0xBA},  {Qt::Key_Colon, 0xBA},      {Qt::Key_Equal, 0xBB},     {Qt::Key_Plus, 0xBB},
    {Qt::Key_Comma, 0xBC},      {Qt::Key_Less, 0xBC},       {Qt::Key_Minus, 0xBD},     {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},     {Qt::Key_Greater, 0xBE},    {Qt::Key_Slash, 0xBF},     {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0},  {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_BraceLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC},  {Qt::Key_Bar, 0xDC},        {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_Apostrophe, 0xDE}, {Qt::Key_QuoteDbl, 0xDE},   {Qt::Key_Exclam, 0x31},    {Qt::Key_At, 0x32},
    {Qt::Key_NumberSign, 0x33}, {Qt::Key_Dollar, 0x34},     {Qt::Key_Percent, 0x35},   {Qt::Key_AsciiCircum, 0x36},
    {Qt::Key_Ampersand, 0x37},  {Qt::Key_Asterisk, 0x38},   {Qt::Key_ParenLeft, 0x39}, {Qt::Key_ParenRight, 0x30},
    {Qt::Key_Space, 0x20},      {Qt::Key_PageUp, 0x21},     {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},       {Qt::Key_Left, 0x25},       {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},       {Qt::Key_Insert, 0x2D},     {Qt::Key_Delete, 0x2E},    {Qt::Key_Backspace, 0x08},
    {Qt::Key_Tab, 0x09},        {Qt::Key_Backtab, 0x09},    {Qt::Key_Return, 0x0D},    {Qt::Key_Enter, 0x0D},
    {Qt::Key_Pause, 0x13},      {Qt::Key_Escape, 0x1B},     {Qt::Key_Print, 0x2C},     {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_NumLock, 0x90},    {Qt::Key_CapsLock, 0x14},
};

// Keypad keys (with Qt::KeypadModifier); digits are handled apart.
const TSymbolKey kKeypad[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},  {Qt::Key_Minus, 0x6D}, {Qt::Key_Period, 0x6E},
    {Qt::Key_Comma, 0x6E},    {Qt::Key_Slash, 0x6F}, {Qt::Key_Enter, 0x0D}, {Qt::Key_Delete, 0x2E},
};

// Returns exactly one HKCOMB bit, so a caller can test it against an or-ed set of refused
// combinations with a single &.
unsigned Combination(uint32_t code)
{
    const bool s = code & scShift, c = code & scCtrl, a = code & scAlt;
    if (!s && !c && !a) return HKCOMB_NONE;
    if (s && !c && !a) return HKCOMB_S;
    if (!s && c && !a) return HKCOMB_C;
    if (!s && !c && a) return HKCOMB_A;
    if (s && c && !a) return HKCOMB_SC;
    if (s && !c && a) return HKCOMB_SA;
    if (!s && c && a) return HKCOMB_CA;
    return HKCOMB_SCA;
}

}  // namespace

uint32_t ApplyHotKeyRules(uint32_t code, unsigned invalid, uint32_t replacement)
{
    const uint32_t key = code & KeyMask;
    if (key == 0) return 0;
    // The old modifiers are dropped, not merged. With HKCOMB_S refused and a replacement of scCtrl
    // | scAlt, Shift + A becomes Ctrl + Alt + A. The mask keeps key bits in the replacement from
    // altering the key. The result is not checked again, so a replacement that is itself refused
    // would pass.
    if (invalid & Combination(code)) return key | (replacement & (scShift | scCtrl | scAlt));
    return code;
}

uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // The keypad must be tried first, because Qt uses the same key values for both digit rows: 5
    // is 0x65 on the keypad and 0x35 on the main keyboard. Keypad keys not found here, such as the
    // arrows, go on to the general tables.
    if (modifiers & Qt::KeypadModifier) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 0x60 + static_cast<uint32_t>(qtKey - Qt::Key_0);
        for (const TSymbolKey& k : kKeypad)
            if (k.QtKey == qtKey) return k.VirtualKey;
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint32_t>(qtKey);  // same codes
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint32_t>(qtKey);
    // The function keys are consecutive in both numberings, so F5 is 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
    for (const TSymbolKey& k : kSymbols)
        if (k.QtKey == qtKey) return k.VirtualKey;
    return 0;
}

uint32_t ShortcutFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const uint32_t key = VirtualKeyFromQt(qtKey, modifiers);
    // Without this exit a lone modifier key would yield a code with modifier bits but no key.
    if (key == 0) return 0;
    uint32_t code = key;
    // Shift is recorded even when the character already implied it: "?" typed with Shift becomes
    // 0xBF plus scShift, shown as "Shift + /".
    if (modifiers & Qt::ShiftModifier) code |= scShift;
    if (modifiers & Qt::ControlModifier) code |= scCtrl;
    if (modifiers & Qt::AltModifier) code |= scAlt;
    return code;
}

QString HotKeyText(uint32_t code)
{
    const uint32_t key = code & KeyMask;
    if (key == 0) return QString::fromUtf8("无");
    QString text;
    if (code & scCtrl) text += QLatin1String("Ctrl + ");
    if (code & scShift) text += QLatin1String("Shift + ");
    if (code & scAlt) text += QLatin1String("Alt + ");
    // Virtual keys for digits and letters equal their ASCII codes, so the value is itself the
    // character to show.
    if ((key >= 0x30 && key <= 0x39) || (key >= 0x41 && key <= 0x5A)) return text + QChar(static_cast<char16_t>(key));
    // Keypad digits start at 0x60: 0x65 gives '0' + 5, shown as "Num 5".
    if (key >= 0x60 && key <= 0x69) return text + QLatin1String("Num ") + QChar(static_cast<char16_t>('0' + key - 0x60));
    // Subtracting 0x6F makes the count start at 1: 0x70 is F1 and 0x87 is F24.
    if (key >= 0x70 && key <= 0x87) return text + QLatin1Char('F') + QString::number(key - 0x6F);
    for (const TKeyName& n : kNames)
        if (n.VirtualKey == key) return text + QLatin1String(n.Name);
    // A key without a name still gets a visible text: code 0x0C shows as "0x0C", padded to two
    // digits.
    return text + QLatin1String("0x") + QString::number(key, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

}  // namespace hotkey
