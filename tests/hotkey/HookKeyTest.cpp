// Matching rules of the two hook key messages.

#include "hotkey/HookKey.h"

#include <gtest/gtest.h>

using namespace hotkey;

namespace {

// Table-driven checks of how a key message is compared with a configured hotkey and what the
// program then does about it. HotKeyMatches decides on key and modifiers; WMHookKeyAction turns
// the match into actions and an answer, while WMHookKeyCheckAnswer gives just an answer. The two
// messages treat held mouse buttons differently, so the tables list a separate expectation for
// each.
struct MatchCase {
    const char* Name;
    uint32_t HotKey;
    uint32_t Key;
    uint32_t Flags;
    // Kept apart from Flags because the MK_ bits have none for Alt.
    bool Alt;
    bool HookKey;       // WM_HOOKKEY: mouse buttons dropped
    bool HookKeyCheck;  // WM_HOOKKEYCHECK: mouse buttons count
};

class HotKeyMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(HotKeyMatchTest, ExactModifiers)
{
    const MatchCase& c = GetParam();
    const THookKeyParams m{c.Key, c.Flags, c.Alt};
    // The last argument says whether held mouse buttons are dropped before the modifiers are
    // compared.
    EXPECT_EQ(HotKeyMatches(c.HotKey, m, true), c.HookKey);
    EXPECT_EQ(HotKeyMatches(c.HotKey, m, false), c.HookKeyCheck);
}

// A match needs the same modifiers, neither fewer nor more. Just the low words count: 0xABCD006A
// is read as 0x6A and 0xFFFF0000 as no flags. A hotkey of 0 is unset and must not match even a
// message whose key is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, HotKeyMatchTest,
    testing::Values(
        MatchCase{"PlainKey", 0x6A, 0x6A, 0, false, true, true},
        MatchCase{"OtherKey", 0x6A, 0x6B, 0, false, false, false},
        MatchCase{"CtrlIsASuperset", 0x6A, 0x6A, MK_CONTROL, false, false, false},
        MatchCase{"ShiftIsASuperset", 0xBF, 0xBF, MK_SHIFT, false, false, false},
        MatchCase{"AltIsASuperset", 0xBF, 0xBF, 0, true, false, false},
        MatchCase{"CtrlShiftExact", 0x6A | scCtrl | scShift, 0x6A, MK_CONTROL | MK_SHIFT, false, true, true},
        MatchCase{"CtrlShiftMissingShift", 0x6A | scCtrl | scShift, 0x6A, MK_CONTROL, false, false, false},
        MatchCase{"AltFromKeyboardState", 0x41 | scAlt, 0x41, 0, true, true, true},
        MatchCase{"AltMissing", 0x41 | scAlt, 0x41, 0, false, false, false},
        MatchCase{"LeftButtonHeld", 0x6A, 0x6A, MK_LBUTTON, false, true, false},
        MatchCase{"RightButtonHeld", 0x6A, 0x6A, MK_RBUTTON, false, true, false},
        MatchCase{"MiddleButtonHeld", 0x6A, 0x6A, MK_MBUTTON, false, true, false},
        MatchCase{"ButtonAndCtrl", 0x6A | scCtrl, 0x6A, MK_CONTROL | MK_LBUTTON, false, true, false},
        MatchCase{"HighWordsIgnored", 0x6A, 0xABCD006A, 0xFFFF0000, false, true, true},
        MatchCase{"EmptyValueMatchesNothing", 0, 0, 0, false, false, false}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.Name); });

struct ActionCase {
    const char* Name;
    uint32_t Key;
    uint32_t Flags;
    // The pop-up setting passed in; PopUp below is the result expected from it.
    bool Popup;
    bool OwnInFront;
    bool Modify, Snap, PopUp;
    // An answer of 0 lets the press go on to the focused window, 1 keeps it from there.
    int Answer;
    int CheckAnswer;
};

class HookKeyActionTest : public testing::TestWithParam<ActionCase> {};

// Defaults: modify 106 (keypad *), picture 191 (slash).
TEST_P(HookKeyActionTest, Defaults)
{
    const ActionCase& c = GetParam();
    const THookKeyParams m{c.Key, c.Flags, false};
    const THookKeyAction a = WMHookKeyAction(m, 106, 191, c.Popup, c.OwnInFront);
    EXPECT_EQ(a.Modify, c.Modify);
    EXPECT_EQ(a.Snap, c.Snap);
    EXPECT_EQ(a.PopUp, c.PopUp);
    EXPECT_EQ(a.Answer, c.Answer);
    // The check does not receive the pop-up setting, so it answers 1 for the picture key even
    // where the action answers 0.
    EXPECT_EQ(WMHookKeyCheckAnswer(m, 106, 191, c.OwnInFront), c.CheckAnswer);
}

// With one of the program's own windows in front, neither key acts and both answers are 0, so the
// key can be typed there.
INSTANTIATE_TEST_SUITE_P(
    Cases, HookKeyActionTest,
    testing::Values(ActionCase{"ModifyKey", 0x6A, 0, true, false, true, false, false, 1, 1},
                    ActionCase{"SnapKeyPopsUp", 0xBF, 0, true, false, false, true, true, 1, 1},
                    // Without "Popup At Once" the capture happens and the answer stays 0.
                    ActionCase{"SnapKeyNoPopup", 0xBF, 0, false, false, false, true, false, 0, 1},
                    ActionCase{"CtrlModifyKeyDoesNothing", 0x6A, MK_CONTROL, true, false, false, false, false, 0, 0},
                    ActionCase{"OwnWindowInFrontModify", 0x6A, 0, true, true, false, false, false, 0, 0},
                    ActionCase{"OwnWindowInFrontSnap", 0xBF, 0, true, true, false, false, false, 0, 0},
                    // The hook key handler drops held buttons, the check does not.
                    ActionCase{"ButtonHeld", 0x6A, MK_LBUTTON, true, false, true, false, false, 1, 0},
                    ActionCase{"UnrelatedKey", 0x41, 0, true, false, false, false, false, 0, 0}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.Name); });

TEST(HookKeyAction, OneKeySetAsBothDoesBoth)
{
    // 0x6A is 106, so this press matches both settings. With the pop-up off the picture match
    // alone would answer 0.
    const THookKeyAction a = WMHookKeyAction(THookKeyParams{0x6A, 0, false}, 106, 106, false, false);
    EXPECT_TRUE(a.Modify);
    EXPECT_TRUE(a.Snap);
    EXPECT_EQ(a.Answer, 1);  // the modify match answers 1 even without the pop-up
}

}  // namespace
