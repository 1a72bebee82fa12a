#pragma once
// TZARNSetupForm: the setup page. A form that is never shown itself: the host window
// takes over its one panel (BasePanel) with AttachToMainWindow and shows or hides it with
// ShowPage / HidePage. Every change is written to the settings file the moment it is
// made and handed at once to the part of the program that uses it, through the
// callbacks below (each may be left empty when that part does not exist yet).

#include "ui/MainWindowPage.h"
#include "ui/PageForm.h"

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class TSettingsStore;
class TUserPrompt;

// A field that captures one key with Shift, Ctrl and Alt and holds its shortcut code
// (0: empty). Refused combinations get the replacement modifiers instead. Backspace or
// Delete on their own empty the field; Tab moves on.
class THotKeyEdit : public QLineEdit {
public:
    explicit THotKeyEdit(QWidget* parent = nullptr);
    [[nodiscard]] uint32_t HotKey() const { return FCode; }
    void SetHotKey(uint32_t code);
    // `invalid`: hotkey::THotKeyComb flags; `replacement`: shortcut modifier bits.
    void SetRules(unsigned invalid, uint32_t replacement);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowCode();
    uint32_t FCode = 0;
    unsigned FInvalid = 0;
    uint32_t FReplacement = 0;
};

class TZARNSetupForm : public TPageForm {
public:
    // FormCreate. The page keeps its own settings store on `settingsFile` (the user's
    // settings file when empty). Errors go to `prompt` (message boxes when null).
    explicit TZARNSetupForm(const std::string& settingsFile = {}, TUserPrompt* prompt = nullptr,
                            QWidget* parent = nullptr);
    ~TZARNSetupForm() override;

    // Page operations of the host window.
    void AttachToMainWindow(QWidget* host) override;
    // Reads every control from the settings, then shows the panel.
    void ShowPage() override;
    void HidePage() override;

    // Loaders: set the controls from the settings. A control whose state changes runs its
    // handler, so values a control normalises are written back.
    void ReadModifyControls();
    void ReadGuideControls();
    void ReadSnapControls();

    // Handlers.
    void FraqTrackBarChange();
    void chkWordAlignClick();
    void chkSaveLockClick();
    void MaxResultsEditChange();
    void SpeedButton5Click();  // apply the modify hotkey
    void SpeedButton1Click();  // restore the modify defaults
    void chkCheckUpdateClick();
    void SpeedButton3Click();  // update the guides now
    void chkSaveAsBMPClick();
    void chkPopupAfterSnapClick();
    void SavePathEditChange();
    void SpeedButton4Click();  // pick the save folder
    void SpeedButton6Click();  // apply the picture hotkey
    void SpeedButton2Click();  // restore the picture defaults

    // The lock interval a slider position stands for: 1010 - position.
    [[nodiscard]] static int IntervalOfPosition(int position) { return 1010 - position; }

    // --- what the page calls elsewhere
    // The main window's LoadModifySettings: lock timer interval, step, save-locked, limits.
    std::function<void()> LoadModifySettings;
    // The current search task's Step (does nothing without a current task).
    std::function<void(int step)> SetSearchStep;
    // The main window's SaveLocked flag.
    std::function<void(bool on)> SetSaveLocked;
    // The picture page's LoadSnapSettings.
    std::function<void()> LoadSnapSettings;
    // The hotkeys were changed: grab them again.
    std::function<void()> HotKeysChanged;
    // "立即更新": the guide page's update (creating the guide page first).
    std::function<void()> UpdateGuideNow;
    // The folder picker: the chosen folder, empty when cancelled. A folder dialog by
    // default; tests answer here.
    std::function<QString(const QString& title)> BrowseForFolder;

    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* chkWordAlign = nullptr;
    QCheckBox* chkSaveLock = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblPosition = nullptr;
    QFrame* Panel1 = nullptr;
    QSlider* FraqTrackBar = nullptr;
    QLabel* lblMaxResults = nullptr;
    QSpinBox* MaxResultsEdit = nullptr;
    QLabel* Label5 = nullptr;
    THotKeyEdit* ModifyHotKey = nullptr;
    QPushButton* SpeedButton5 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QCheckBox* chkCheckUpdate = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label4 = nullptr;
    QFrame* Panel2 = nullptr;
    QRadioButton* chkSaveAsBMP = nullptr;
    QRadioButton* chkSaveAsJpeg = nullptr;
    QCheckBox* chkPopupAfterSnap = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* SavePathEdit = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    QLabel* Label6 = nullptr;
    THotKeyEdit* SnapHotKey = nullptr;
    QPushButton* SpeedButton6 = nullptr;
    QPushButton* SpeedButton2 = nullptr;

private:
    void CreateControls();
    void Connect();
    template <typename Fn>
    void Guarded(Fn&& fn);
    [[nodiscard]] QString DefaultBrowseForFolder(const QString& title);

    std::unique_ptr<TSettingsStore> FSettings;
    TLentControls FLent;  // last: the lent panel goes first
};
