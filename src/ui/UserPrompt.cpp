/*
 * Puts questions, errors and file choices to the user through modal Qt dialogs over FParent. Ask
 * translates the prompt's own enums into Qt's, runs the box and translates the pressed button
 * back, so callers never handle Qt's button values.
 */
#include "ui/UserPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::StandardButton BoxButton(TPromptAnswer answer)
{
    // There is no default label, so a compiler can warn when a new answer has no button here; Ok
    // leaves the switch for the return below.
    switch (answer) {
    case TPromptAnswer::Yes: return QMessageBox::Yes;
    case TPromptAnswer::No: return QMessageBox::No;
    case TPromptAnswer::Cancel: return QMessageBox::Cancel;
    case TPromptAnswer::Ok: break;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon BoxIcon(TPromptIcon icon)
{
    switch (icon) {
    case TPromptIcon::None: return QMessageBox::NoIcon;
    case TPromptIcon::Question: return QMessageBox::Question;
    case TPromptIcon::Warning: return QMessageBox::Warning;
    case TPromptIcon::Error: return QMessageBox::Critical;
    case TPromptIcon::Information: break;
    }
    return QMessageBox::Information;
}

}  // namespace

// The default button is set only if the box has it. For example, YesNo with default No gives a Yes
// and a No button, and Enter returns No.
TPromptAnswer TMessageBoxPrompt::Ask(const QString& text, const QString& caption, TPromptButtons buttons,
                                     TPromptIcon icon, TPromptAnswer defaultButton)
{
    QMessageBox::StandardButtons std = QMessageBox::Ok;
    if (buttons == TPromptButtons::YesNo) std = QMessageBox::Yes | QMessageBox::No;
    if (buttons == TPromptButtons::YesNoCancel) std = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;

    QMessageBox box(BoxIcon(icon), caption, text, std, FParent);
    // Without this Qt makes Yes the default, so Enter would confirm a question whose
    // safe answer is No.
    if (std.testFlag(BoxButton(defaultButton))) box.setDefaultButton(BoxButton(defaultButton));
    // Any result not listed becomes No in a Yes/No box and Cancel in the others.
    switch (box.exec()) {
    case QMessageBox::Ok: return TPromptAnswer::Ok;
    case QMessageBox::Yes: return TPromptAnswer::Yes;
    case QMessageBox::No: return TPromptAnswer::No;
    default: return buttons == TPromptButtons::YesNo ? TPromptAnswer::No : TPromptAnswer::Cancel;
    }
}

void TMessageBoxPrompt::ShowError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, FParent);
    box.exec();
}

QString TMessageBoxPrompt::ChooseOpenFile(const QString& caption, const QString& filter)
{
    // Qt returns a null string on cancel, which meets the interface's rule of an empty result.
    return QFileDialog::getOpenFileName(FParent, caption, QString(), filter);
}

QString TMessageBoxPrompt::ChooseSaveFile(const QString& caption, const QString& fileName, const QString& filter)
{
    // The dialog asks before overwriting an existing file.
    return QFileDialog::getSaveFileName(FParent, caption, fileName, filter);
}
