// Key codes of Qt key events, the capture rules of the hotkey fields, and the X key
// symbols of the codes.

#include "hotkey/HookKey.h"
#include "hotkey/VirtualKeys.h"
#include "platform/X11HotKeys.h"

#include <gtest/gtest.h>

using namespace hotkey;

namespace {

// Checks the conversions a hotkey goes through: from a Qt key event to a key code with modifier
// bits, through the rules of the setup fields, and on to display text or an X key symbol. A code
// holds the virtual key in its low bits with scShift, scCtrl and scAlt added, and 0 stands for no
// hotkey. Each table row runs one conversion on its own, so no test depends on the order.
struct QtKeyCase {
    const char* Name;
    // Qt reports the symbol a key produces, not the key itself, so the modifiers are needed to
    // tell which key was pressed.
    int Key;
    Qt::KeyboardModifiers Modifiers;
    uint32_t Code;
};

class ShortcutFromQtTest : public testing::TestWithParam<QtKeyCase> {};

TEST_P(ShortcutFromQtTest, Code)
{
    EXPECT_EQ(ShortcutFromQt(GetParam().Key, GetParam().Modifiers), GetParam().Code);
}

// An asterisk with the keypad flag is code 106, but with Shift it is the 8 key, 0x38. A question
// mark is traced back to the slash key, 191, with Shift kept. Keypad digits count up from 0x60, so
// 7 gives 0x67. A modifier pressed alone or a key without a code gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutFromQtTest,
    testing::Values(QtKeyCase{"KeypadMultiply", Qt::Key_Asterisk, Qt::KeypadModifier, 106},
                    QtKeyCase{"ShiftEightIsNotKeypad", Qt::Key_Asterisk, Qt::ShiftModifier, 0x38 | scShift},
                    QtKeyCase{"Slash", Qt::Key_Slash, Qt::NoModifier, 191},
                    QtKeyCase{"ShiftSlashGivesQuestion", Qt::Key_Question, Qt::ShiftModifier, 191 | scShift},
                    QtKeyCase{"KeypadDivide", Qt::Key_Slash, Qt::KeypadModifier, 111},
                    QtKeyCase{"KeypadDigit", Qt::Key_7, Qt::KeypadModifier, 0x67},
                    QtKeyCase{"CtrlAltLetter", Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, 0x5A | scCtrl | scAlt},
                    QtKeyCase{"FunctionKey", Qt::Key_F12, Qt::NoModifier, 0x7B},
                    QtKeyCase{"ModifierAlone", Qt::Key_Control, Qt::ControlModifier, 0},
                    QtKeyCase{"UnknownKey", Qt::Key_VolumeUp, Qt::NoModifier, 0}),
    [](const testing::TestParamInfo<QtKeyCase>& info) { return std::string(info.param.Name); });

struct RuleCase {
    const char* Name;
    // What the user pressed, before either field has applied its rules.
    uint32_t Entered;
    uint32_t Modify;  // after the modify field's rules
    uint32_t Snap;    // after the picture field's rules
};

class HotKeyRulesTest : public testing::TestWithParam<RuleCase> {};

// The two fields of the setup page: the modify field refuses a single modifier (and no
// modifier) with nothing as replacement; the picture field refuses none and Shift alone.
TEST_P(HotKeyRulesTest, Fields)
{
    // Each flag stands for one exact combination, not for a modifier that may not occur: Ctrl and
    // Shift are each refused alone, yet Ctrl with Shift passes.
    const unsigned modifyInvalid = HKCOMB_NONE | HKCOMB_S | HKCOMB_C | HKCOMB_A;
    const unsigned snapInvalid = HKCOMB_NONE | HKCOMB_S;
    // The replacement is 0, so a refused combination loses its modifiers and the bare key remains.
    // Ctrl with 0x6A becomes 0x6A in the modify field but stays whole in the picture field.
    EXPECT_EQ(ApplyHotKeyRules(GetParam().Entered, modifyInvalid, 0), GetParam().Modify);
    EXPECT_EQ(ApplyHotKeyRules(GetParam().Entered, snapInvalid, 0), GetParam().Snap);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyRulesTest,
    testing::Values(RuleCase{"NoModifier", 0x6A, 0x6A, 0x6A},
                    RuleCase{"ShiftOnly", 0x6A | scShift, 0x6A, 0x6A},
                    RuleCase{"CtrlOnly", 0x6A | scCtrl, 0x6A, 0x6A | scCtrl},
                    RuleCase{"AltOnly", 0x6A | scAlt, 0x6A, 0x6A | scAlt},
                    RuleCase{"CtrlShift", 0x6A | scCtrl | scShift, 0x6A | scCtrl | scShift, 0x6A | scCtrl | scShift},
                    RuleCase{"CtrlAltShift", 0x41 | scCtrl | scAlt | scShift, 0x41 | scCtrl | scAlt | scShift,
                             0x41 | scCtrl | scAlt | scShift},
                    RuleCase{"Empty", 0, 0, 0}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.Name); });

TEST(HotKeyRules, ReplacementModifiersAreUsed)
{
    // The bare key A is refused and gets Ctrl and Alt from the replacement instead of staying
    // bare.
    EXPECT_EQ(ApplyHotKeyRules(0x41, HKCOMB_NONE, scCtrl | scAlt), 0x41u | scCtrl | scAlt);
}

TEST(HotKeyText, NamesKeysAndModifiers)
{
    EXPECT_EQ(HotKeyText(106), QStringLiteral("Num *"));
    EXPECT_EQ(HotKeyText(191), QStringLiteral("/"));
    EXPECT_EQ(HotKeyText(0x41 | scCtrl | scShift), QStringLiteral("Ctrl + Shift + A"));
    EXPECT_EQ(HotKeyText(0x70 | scAlt), QStringLiteral("Alt + F1"));
    // An unset hotkey still gets a visible word, so the field does not look blank.
    EXPECT_EQ(HotKeyText(0), QString::fromUtf8("无"));
}

struct KeySymCase {
    // A plain key code without modifier bits.
    uint32_t VirtualKey;
    uint32_t KeySym;
};

class KeySymTest : public testing::TestWithParam<KeySymCase> {};

TEST_P(KeySymTest, Table) { EXPECT_EQ(platform::VirtualKeyToKeySym(GetParam().VirtualKey), GetParam().KeySym); }

// Letters map to the lower-case symbol, the one the key gives without Shift: 0x41 becomes 0x61.
// Digits and the slash use their character codes, while keypad, function and navigation keys have
// symbols from 0xFF00 up. F12 is 11 past F1, so 0xFFBE becomes 0xFFC9. A code without a symbol
// gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, KeySymTest,
                         testing::Values(KeySymCase{106, 0xFFAA},  // KP_Multiply
                                         KeySymCase{111, 0xFFAF},  // KP_Divide
                                         KeySymCase{191, 0x2F},    // slash
                                         KeySymCase{0x41, 0x61},   // a
                                         KeySymCase{0x35, 0x35},   // 5
                                         KeySymCase{0x60, 0xFFB0}, // KP_0
                                         KeySymCase{0x7B, 0xFFC9}, // F12
                                         KeySymCase{0x24, 0xFF50}, // Home
                                         KeySymCase{0xFF, 0}));    // no such key

}  // namespace
