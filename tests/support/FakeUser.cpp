/*
 * Records each question and answers it from the front of a script, so a test can queue replies
 * beforehand and afterwards check what was asked.
 */
#include "support/FakeUser.h"

TPromptAnswer TFakeUser::Ask(const QString& text, const QString& caption, TPromptButtons buttons, TPromptIcon icon,
                             TPromptAnswer defaultButton)
{
    Asked.push_back({text, caption, buttons, icon, defaultButton});
    if (!Answers.empty()) {
        const TPromptAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    // defaultButton is recorded but never used as the answer.
    return buttons == TPromptButtons::Ok ? TPromptAnswer::Ok : TPromptAnswer::No;
}

QStringList TFakeUser::Messages() const
{
    QStringList messages;
    for (const TAsked& asked : Asked) messages << asked.Caption + u':' + asked.Text;
    return messages;
}
