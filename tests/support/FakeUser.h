#pragma once
// A user who answers the windows' questions from a script and remembers everything the
// windows put to them: questions and messages, error boxes, file choices.

#include "ui/UserPrompt.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>

struct TAsked {
    QString Text;
    QString Caption;
    TPromptButtons Buttons = TPromptButtons::Ok;
    TPromptIcon Icon = TPromptIcon::None;
    TPromptAnswer Default = TPromptAnswer::Ok;
};

class TFakeUser : public TUserPrompt {
public:
    // Answers in order; with none left a message is answered Ok and a question No.
    std::deque<TPromptAnswer> Answers;
    QList<TAsked> Asked;
    QStringList Errors;
    // What the file choices return (empty: the user cancelled).
    QString OpenFile;
    QString SaveFile;

    TPromptAnswer Ask(const QString& text, const QString& caption, TPromptButtons buttons, TPromptIcon icon,
                      TPromptAnswer defaultButton) override;
    void ShowError(const QString& text) override { Errors << text; }
    QString ChooseOpenFile(const QString&, const QString&) override { return OpenFile; }
    QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return SaveFile; }

    // Every message and question as "caption:text".
    [[nodiscard]] QStringList Messages() const;
};
