#pragma once
// The questions and messages a window puts to the user, behind a small interface so
// that window logic can be tested with a fake user instead of modal dialogs.

#include <QString>

class QWidget;

enum class TPromptButtons { Ok, YesNo, YesNoCancel };
enum class TPromptIcon { None, Information, Question, Warning, Error };
enum class TPromptAnswer { Ok, Yes, No, Cancel };

class TUserPrompt {
public:
    virtual ~TUserPrompt() = default;

    // A message box with a caption such as "提示"; returns the button pressed
    // (closing the box counts as Cancel, or No where there is no Cancel). Enter presses
    // `defaultButton`, which must be one of `buttons`.
    virtual TPromptAnswer Ask(const QString& text, const QString& caption, TPromptButtons buttons,
                              TPromptIcon icon, TPromptAnswer defaultButton) = 0;
    // The application's standard error box.
    virtual void ShowError(const QString& text) = 0;
    // File choice for opening / saving; an empty result means the user cancelled.
    // `filter` uses Qt's form: "Saves (*.sav *.dat);;All files (*)".
    virtual QString ChooseOpenFile(const QString& caption, const QString& filter) = 0;
    virtual QString ChooseSaveFile(const QString& caption, const QString& fileName, const QString& filter) = 0;
};

// The real user: Qt message boxes and file dialogs over `parent`.
class TMessageBoxPrompt : public TUserPrompt {
public:
    explicit TMessageBoxPrompt(QWidget* parent) : FParent(parent) {}

    TPromptAnswer Ask(const QString& text, const QString& caption, TPromptButtons buttons,
                      TPromptIcon icon, TPromptAnswer defaultButton) override;
    void ShowError(const QString& text) override;
    QString ChooseOpenFile(const QString& caption, const QString& filter) override;
    QString ChooseSaveFile(const QString& caption, const QString& fileName, const QString& filter) override;

private:
    QWidget* FParent;
};
