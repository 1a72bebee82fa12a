#include "UserPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

TPromptAnswer TMessageBoxPrompt::Ask(const QString& text, const QString& caption, TPromptButtons buttons,
                                     TPromptIcon icon)
{
    QMessageBox::StandardButtons std = QMessageBox::Ok;
    if (buttons == TPromptButtons::YesNo) std = QMessageBox::Yes | QMessageBox::No;
    if (buttons == TPromptButtons::YesNoCancel) std = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QMessageBox::Icon qicon = QMessageBox::Information;
    if (icon == TPromptIcon::Question) qicon = QMessageBox::Question;
    if (icon == TPromptIcon::Warning) qicon = QMessageBox::Warning;
    if (icon == TPromptIcon::Error) qicon = QMessageBox::Critical;

    QMessageBox box(qicon, caption, text, std, FParent);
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
    return QFileDialog::getOpenFileName(FParent, caption, QString(), filter);
}

QString TMessageBoxPrompt::ChooseSaveFile(const QString& caption, const QString& fileName, const QString& filter)
{
    // The dialog asks before overwriting an existing file.
    return QFileDialog::getSaveFileName(FParent, caption, fileName, filter);
}
