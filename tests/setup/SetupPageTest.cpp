// The setup page: what each control stores, when, and what it hands on at once.

#include "settings/SettingsStore.h"
#include "support/FakeUser.h"
#include "hotkey/HookKey.h"
#include "setup/uZARNIIISetup.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zarnkeys;
using hotkey::scAlt;
using hotkey::scCtrl;
using hotkey::scShift;

namespace {

// Drives the setup form with a plain widget in place of the main window: a test stores values,
// shows the page, works its controls, and then looks at the settings file and at what the
// callbacks recorded. ShowPage loads the controls from the file; a change to a control stores its
// key and runs the callback that applies it. Reads go through a new store on File, so they see
// what has reached the disk. Showing the page can itself store and apply, which is why counters
// that are compared exactly are set to zero after ShowPage.
constexpr const char* kUnset = "<unset>";

class SetupPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        File = Dir.filePath(QStringLiteral("settings.ini")).toStdString();
        Make();
    }

    // Builds a form on the current File, so a test that points File elsewhere has to call this
    // again. The callbacks belong to the form and are set anew each time.
    void Make()
    {
        Form = std::make_unique<TZARNSetupForm>(File, &Prompt);
        // What the main window does with the callbacks: its lock timer follows the setting.
        Form->LoadModifySettings = [this] {
            ++ModifyLoads;
            // The timer's own interval is the default, so a missing key leaves the timer as it is.
            LockTimer.setInterval(Store().ReadInteger(Modify, LockInterval, LockTimer.interval()));
        };
        Form->SetSearchStep = [this](int step) { Step = step; };
        Form->SetSaveLocked = [this](bool on) { SaveLockedFlag = on; };
        Form->LoadSnapSettings = [this] { ++SnapLoads; };
        Form->HotKeysChanged = [this] { ++Regrabs; };
        Form->UpdateGuideNow = [this] { ++Updates; };
        Form->AttachToMainWindow(&Host);
    }

    TSettingsStore Store() const { return TSettingsStore(File); }
    // kUnset as the default tells a key that was never written from one stored as empty text.
    std::string Raw(const char* section, const char* key) const { return Store().ReadString(section, key, kUnset); }

    // sendEvent delivers straight to the widget and returns when the event has been handled, so
    // neither keyboard focus nor a running event loop is needed.
    static void Press(QWidget* w, int key, Qt::KeyboardModifiers mods)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(w, &release);
    }

    QTemporaryDir Dir;
    std::string File;
    // Prompt, Host and LockTimer stand before Form so that they outlive it: the form is given
    // pointers to the first two, and its LoadModifySettings callback uses the timer.
    TFakeUser Prompt;
    QWidget Host;
    QTimer LockTimer;
    std::unique_ptr<TZARNSetupForm> Form;
    int ModifyLoads = 0, SnapLoads = 0, Regrabs = 0, Updates = 0;
    int Step = 0;
    bool SaveLockedFlag = false;
};

TEST_F(SetupPageTest, FirstShowingStoresOnlyTheSavePathOfTheSnapSettings)
{
    Form->ShowPage();
    // Host is never shown, so isVisible would be false here. isVisibleTo asks whether the panel
    // would appear if Host did.
    EXPECT_TRUE(Form->BasePanel->isVisibleTo(&Host));
    EXPECT_EQ(Form->BasePanel->parentWidget(), &Host);
    EXPECT_EQ(Form->BasePanel->geometry(), QRect(94, 138, 441, 257));

    EXPECT_EQ(Raw(Snap, SavePath), DefaultSnapSavePath());
    // These keys stay unset although several of their controls show values below: filling a
    // control from a default must not store that default.
    EXPECT_EQ(Raw(Snap, SaveFormat), kUnset);
    EXPECT_EQ(Raw(Snap, PopupAtOnce), kUnset);
    EXPECT_EQ(Raw(Snap, SnapHotKey), kUnset);
    EXPECT_EQ(Raw(Guide, CheckUpdate), kUnset);
    EXPECT_EQ(Raw(Modify, ModifyHotKey), kUnset);
    EXPECT_EQ(Raw(Modify, MaxResults), kUnset);
    // The slider moves from its starting 950 to 910, and its handler stores that.
    EXPECT_EQ(Form->FraqTrackBar->value(), 910);
    EXPECT_EQ(Form->lblPosition->text(), QStringLiteral("100"));
    EXPECT_EQ(Raw(Modify, LockInterval), "100");

    EXPECT_FALSE(Form->chkCheckUpdate->isChecked());  // as the guide page reads a missing key
    EXPECT_TRUE(Form->chkSaveAsJpeg->isChecked());
    EXPECT_TRUE(Form->chkPopupAfterSnap->isChecked());
    // The key cases further down give 106 for the keypad's multiply key and 191 for the slash key.
    EXPECT_EQ(Form->ModifyHotKey->HotKey(), 106u);
    EXPECT_EQ(Form->SnapHotKey->HotKey(), 191u);  // the starting 111 is replaced, never stored
    EXPECT_EQ(Form->MaxResultsEdit->value(), MaxResultsDefault);
    EXPECT_TRUE(Prompt.Errors.isEmpty());
}

// Position and interval add up to 1010, so a higher position means a shorter interval: 250 puts
// the slider at 1010 - 250 = 760. Intervals are held between 10 and 1000, so a stored 5 becomes 10
// at position 1000, and 2000 becomes 1000 at position 10. StoredAfter is what showing the page
// leaves in the file.
struct IntervalCase {
    const char* Name;
    const char* Stored;
    int Position;
    const char* Label;
    const char* StoredAfter;
};

class SetupIntervalTest : public SetupPageTest, public testing::WithParamInterface<IntervalCase> {};

TEST_P(SetupIntervalTest, SliderFollowsTheStoredInterval)
{
    // A slider signals only a real change of value, and no case ends at 500, so loading has to
    // move it. The move to 500 can store an interval of its own, so the value of the case is
    // written after it.
    Form->FraqTrackBar->setValue(500);  // somewhere else first
    Store().WriteString(Modify, LockInterval, GetParam().Stored);
    Form->ShowPage();
    EXPECT_EQ(Form->FraqTrackBar->value(), GetParam().Position);
    EXPECT_EQ(Form->lblPosition->text(), QString::fromLatin1(GetParam().Label));
    EXPECT_EQ(Raw(Modify, LockInterval), GetParam().StoredAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetupIntervalTest,
                         testing::Values(IntervalCase{"BelowRangeGoesRight", "5", 1000, "10", "10"},
                                         IntervalCase{"AboveRangeGoesLeft", "2000", 10, "1000", "1000"},
                                         IntervalCase{"InRange", "250", 760, "250", "250"},
                                         IntervalCase{"NotANumber", "abc", 910, "100", "100"}),
                         [](const testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.Name); });

TEST_F(SetupPageTest, SliderStoresAndAppliesAtOnce)
{
    Form->ShowPage();
    // 555 matches neither interval set below, so the timer can reach 1000 only through the
    // callback.
    LockTimer.setInterval(555);
    ModifyLoads = 0;
    Form->FraqTrackBar->setValue(10);
    EXPECT_EQ(Raw(Modify, LockInterval), "1000");
    EXPECT_EQ(LockTimer.interval(), 1000);
    Form->FraqTrackBar->setValue(910);
    EXPECT_EQ(Raw(Modify, LockInterval), "100");
    EXPECT_EQ(Form->lblPosition->text(), QStringLiteral("100"));
    EXPECT_EQ(LockTimer.interval(), 100);
    // One load for each of the two moves.
    EXPECT_EQ(ModifyLoads, 2);
}

TEST_F(SetupPageTest, CheckBoxesStoreAndApply)
{
    Form->ShowPage();
    Form->chkWordAlign->click();
    EXPECT_EQ(Raw(Modify, AlignStep), "2");
    EXPECT_EQ(Step, 2);
    Form->chkSaveLock->click();
    EXPECT_EQ(Raw(Modify, SaveLocked), "1");
    EXPECT_TRUE(SaveLockedFlag);
    Form->chkCheckUpdate->click();
    EXPECT_EQ(Raw(Guide, CheckUpdate), "1");
    Form->chkPopupAfterSnap->click();
    EXPECT_EQ(Raw(Snap, PopupAtOnce), "0");
    // The count was not set to zero after ShowPage, so only a lower bound is asked for.
    EXPECT_GE(SnapLoads, 1);

    // Leaving and coming back shows what was stored.
    Form->HidePage();
    Form->chkWordAlign->setChecked(false);  // as another page's change would
    // Written after the box is cleared, so the file holds 2 whether or not clearing the box stored
    // something. ShowPage then has to tick it again from the file.
    Store().WriteInteger(Modify, AlignStep, 2);
    Form->ShowPage();
    EXPECT_TRUE(Form->chkWordAlign->isChecked());
    EXPECT_TRUE(Form->chkCheckUpdate->isChecked());
}

TEST_F(SetupPageTest, LowerCaseBmpSelectsBmp)
{
    Store().WriteString(Snap, SaveFormat, "bmp");
    Form->ShowPage();
    EXPECT_TRUE(Form->chkSaveAsBMP->isChecked());
    EXPECT_FALSE(Form->chkSaveAsJpeg->isChecked());
    // BMP is already selected, so the test goes over to JPEG first to make the later click a real
    // change. What that click stores is "BMP", not the lower case text found at the start.
    Form->chkSaveAsJpeg->click();
    EXPECT_EQ(Raw(Snap, SaveFormat), "JPEG");
    Form->chkSaveAsBMP->click();
    EXPECT_EQ(Raw(Snap, SaveFormat), "BMP");
}

TEST_F(SetupPageTest, RestoreDefaultsOfTheCaptureGroup)
{
    // All four values differ from their defaults, so a key that the button forgets would show.
    Store().WriteString(Snap, SaveFormat, "BMP");
    Store().WriteBool(Snap, PopupAtOnce, false);
    Store().WriteString(Snap, SavePath, "/elsewhere");
    Store().WriteInteger(Snap, SnapHotKey, 0x41 | scCtrl);
    Form->ShowPage();
    Regrabs = 0;
    Form->SpeedButton2->click();
    EXPECT_EQ(Raw(Snap, SnapHotKey), "191");
    EXPECT_EQ(Raw(Snap, SaveFormat), "JPEG");
    EXPECT_EQ(Raw(Snap, PopupAtOnce), "1");
    EXPECT_EQ(Raw(Snap, SavePath), DefaultSnapSavePath());
    EXPECT_EQ(Form->SnapHotKey->HotKey(), 191u);
    EXPECT_TRUE(Form->chkSaveAsJpeg->isChecked());
    EXPECT_EQ(Form->SavePathEdit->text().toStdString(), DefaultSnapSavePath());
    // The whole group is restored with a single regrab of the hot keys.
    EXPECT_EQ(Regrabs, 1);
}

TEST_F(SetupPageTest, RestoreDefaultsOfTheModifyGroup)
{
    Store().WriteInteger(Modify, AlignStep, 2);
    Store().WriteBool(Modify, SaveLocked, true);
    Store().WriteInteger(Modify, LockInterval, 40);
    Store().WriteInteger(Modify, ModifyHotKey, 0x41 | scCtrl | scAlt);
    Store().WriteInteger(Modify, MaxResults, 1000);
    Form->ShowPage();
    Regrabs = 0;
    Form->SpeedButton1->click();
    EXPECT_EQ(Raw(Modify, AlignStep), "1");
    EXPECT_EQ(Raw(Modify, SaveLocked), "0");
    EXPECT_EQ(Raw(Modify, LockInterval), "100");
    EXPECT_EQ(Raw(Modify, ModifyHotKey), "106");
    EXPECT_EQ(Raw(Modify, MaxResults), std::to_string(MaxResultsDefault));
    EXPECT_FALSE(Form->chkWordAlign->isChecked());
    EXPECT_EQ(Form->FraqTrackBar->value(), 910);
    EXPECT_EQ(Form->ModifyHotKey->HotKey(), 106u);
    // Restoring must also hand the values on, as a change by the user does: the timer and the
    // search step follow at once.
    EXPECT_EQ(LockTimer.interval(), 100);
    EXPECT_EQ(Step, 1);
    EXPECT_EQ(Regrabs, 1);
}

struct KeyCase {
    const char* Name;
    bool ModifyField;
    int Key;
    Qt::KeyboardModifiers Mods;
    // The code expected both in the field after the key press and in the file after the apply
    // button.
    uint32_t Stored;
};

class SetupHotKeyTest : public SetupPageTest, public testing::WithParamInterface<KeyCase> {};

// The captured key goes through the field's rules and is stored by its apply button.
TEST_P(SetupHotKeyTest, ApplyStoresTheCode)
{
    Form->ShowPage();
    Regrabs = 0;
    const KeyCase& c = GetParam();
    THotKeyEdit* field = c.ModifyField ? Form->ModifyHotKey : Form->SnapHotKey;
    Press(field, c.Key, c.Mods);
    EXPECT_EQ(field->HotKey(), c.Stored);
    (c.ModifyField ? Form->SpeedButton5 : Form->SpeedButton6)->click();
    EXPECT_EQ(Raw(c.ModifyField ? Modify : Snap, c.ModifyField ? ModifyHotKey : SnapHotKey), std::to_string(c.Stored));
    EXPECT_EQ(Regrabs, 1);
}

// The two fields treat modifiers differently. The modify field drops Ctrl on its own, giving 106,
// but keeps Ctrl with Shift; the snap field drops Shift on its own and keeps Ctrl or Alt. A
// question mark with Shift thus ends as the plain slash, 191. Backspace empties the field, which
// is stored as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupHotKeyTest,
    testing::Values(KeyCase{"ModifyKeypadMultiply", true, Qt::Key_Asterisk, Qt::KeypadModifier, 106},
                    KeyCase{"ModifyCtrlOnlyDropsCtrl", true, Qt::Key_Asterisk, Qt::KeypadModifier | Qt::ControlModifier, 106},
                    KeyCase{"ModifyCtrlShiftKept", true, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier,
                            0x41 | scCtrl | scShift},
                    KeyCase{"ModifyBackspaceEmpties", true, Qt::Key_Backspace, Qt::NoModifier, 0},
                    KeyCase{"SnapSlash", false, Qt::Key_Slash, Qt::NoModifier, 191},
                    KeyCase{"SnapShiftOnlyDropsShift", false, Qt::Key_Question, Qt::ShiftModifier, 191},
                    KeyCase{"SnapCtrlKept", false, Qt::Key_A, Qt::ControlModifier, 0x41 | scCtrl},
                    KeyCase{"SnapAltKept", false, Qt::Key_F5, Qt::AltModifier, 0x74 | scAlt}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Name); });

TEST_F(SetupPageTest, ModifierAloneChangesNothing)
{
    Form->ShowPage();
    // Holding Ctrl is only the start of a combination, so the code loaded by ShowPage has to stay.
    Press(Form->ModifyHotKey, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(Form->ModifyHotKey->HotKey(), 106u);
}

TEST_F(SetupPageTest, FolderPickerSetsThePath)
{
    Form->ShowPage();
    QString asked;
    Form->BrowseForFolder = [&](const QString& title) {
        asked = title;
        return QStringLiteral("/data/shots/");
    };
    SnapLoads = 0;
    Form->SpeedButton4->click();
    EXPECT_EQ(asked, QString::fromUtf8("请选择图片路径"));
    // The picker returned the path with a slash at its end; the field and the file both hold it
    // without.
    EXPECT_EQ(Form->SavePathEdit->text(), QStringLiteral("/data/shots"));
    EXPECT_EQ(Raw(Snap, SavePath), "/data/shots");
    EXPECT_GE(SnapLoads, 1);

    // A null string stands for a cancelled dialog and must leave the stored path alone.
    Form->BrowseForFolder = [](const QString&) { return QString(); };  // cancelled
    Form->SpeedButton4->click();
    EXPECT_EQ(Raw(Snap, SavePath), "/data/shots");
}

TEST_F(SetupPageTest, TypingThePathStoresEveryChange)
{
    Form->ShowPage();
    // setText raises textChanged but not textEdited, so this holds only while the form stores on
    // the former. No apply button is involved.
    Form->SavePathEdit->setText(QStringLiteral("/a"));
    EXPECT_EQ(Raw(Snap, SavePath), "/a");
    Form->SavePathEdit->setText(QStringLiteral("/ab"));
    EXPECT_EQ(Raw(Snap, SavePath), "/ab");
}

TEST_F(SetupPageTest, MaxResultsIsStoredWhenChanged)
{
    Store().WriteInteger(Modify, MaxResults, 5000);
    Form->ShowPage();
    EXPECT_EQ(Form->MaxResultsEdit->value(), 5000);
    // Loading the stored 5000 changes the box too, so counting starts after ShowPage.
    ModifyLoads = 0;
    Form->MaxResultsEdit->setValue(70000);
    EXPECT_EQ(Raw(Modify, MaxResults), "70000");
    EXPECT_EQ(ModifyLoads, 1);
    // 0 is no limit, shown as such.
    Form->MaxResultsEdit->setValue(0);
    EXPECT_EQ(Raw(Modify, MaxResults), "0");
    EXPECT_EQ(Form->MaxResultsEdit->text(), QStringLiteral("不限"));
}

TEST_F(SetupPageTest, UpdateNowRunsTheGuideUpdate)
{
    // The page has not been shown: the button works from the callback alone.
    Form->SpeedButton3->click();
    EXPECT_EQ(Updates, 1);
}

TEST_F(SetupPageTest, StoreErrorIsReported)
{
    // The settings "folder" is a file: every write fails.
    QFile blocker(Dir.filePath(QStringLiteral("blocked")));
    // Opening for writing creates the file. A path that leads through a plain file fails for every
    // user, whereas a folder without write permission would not stop root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    File = Dir.filePath(QStringLiteral("blocked/settings.ini")).toStdString();
    // The form takes its path when it is built, so the changed File needs a new form.
    Make();
    Form->chkWordAlign->click();
    // The failed write is reported once through the prompt, and no exception leaves click().
    EXPECT_EQ(Prompt.Errors.size(), 1);
    EXPECT_EQ(Step, 0);  // the handler ended at the failed write
}

}  // namespace
