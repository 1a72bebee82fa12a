#pragma once
// TValueEditorForm: the row editor dialog of the modify table. It only shows and takes
// back the texts of one row; the main window decides what a change means.

#include "session/GameTable.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TValueEditorForm : public QDialog {
public:
    explicit TValueEditorForm(QWidget* parent = nullptr);

    // Fills the dialog from `edit`, runs it modally and, on OK, takes its texts back into
    // `edit`. Returns whether OK was pressed.
    bool Execute(TRowEdit& edit);

    // Puts `edit` into the controls / reads them back (used by Execute, and by tests).
    void Fill(const TRowEdit& edit);
    [[nodiscard]] TRowEdit Taken() const;

    QLineEdit* AddressEdit;
    QComboBox* cmbDataType;
    QLineEdit* ValueEdit;
    QCheckBox* chkLock;
    QLineEdit* NameEdit;
    QPushButton* Button1;
    QPushButton* Button2;
};

// The dialog created at start (second of the three permanent forms).
extern TValueEditorForm* ValueEditorForm;
