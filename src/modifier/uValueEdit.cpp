/*
 * Edits the texts of one table row in a fixed-size modal dialog. Execute is the round trip: Fill
 * writes the row into the controls, exec waits for the user, and after OK Taken reads the controls
 * back over the caller's row. The controls hold the only state, and Fill sets each of them, so one
 * dialog can serve row after row. Nothing typed is checked here.
 */
#include "modifier/uValueEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The constructor does not set it, so it stays null until the creator of the dialog stores it
// here.
TValueEditorForm* ValueEditorForm = nullptr;

TValueEditorForm::TValueEditorForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("TValueEditorForm");
    setWindowTitle(QString::fromUtf8("变量编辑器"));
    setFixedSize(306, 156);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto label = [this](const char* text, int x, int y) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setGeometry(x, y, 70, 21);
    };
    label("内存地址：", 12, 14);
    AddressEdit = new QLineEdit(this);
    AddressEdit->setGeometry(82, 14, 120, 21);
    AddressEdit->setAccessibleName(QString::fromUtf8("内存地址"));
    AddressEdit->setToolTip(QString::fromUtf8("地址、模块+偏移 (game+4010) 或指针路径 ([[game+4010]+20]+30)"));
    cmbDataType = new QComboBox(this);
    cmbDataType->setGeometry(210, 14, 84, 21);
    cmbDataType->setAccessibleName(QString::fromUtf8("变量类型"));
    for (const char* type : ValueTypeLabels) cmbDataType->addItem(QString::fromUtf8(type));
    label("数值：", 12, 44);
    ValueEdit = new QLineEdit(this);
    ValueEdit->setGeometry(82, 44, 120, 21);
    ValueEdit->setAccessibleName(QString::fromUtf8("数值"));
    chkLock = new QCheckBox(QString::fromUtf8("自动锁定"), this);
    chkLock->setGeometry(210, 44, 90, 21);
    label("变量名称：", 12, 74);
    NameEdit = new QLineEdit(this);
    NameEdit->setGeometry(82, 74, 212, 21);
    NameEdit->setAccessibleName(QString::fromUtf8("变量名称"));
    Button1 = new QPushButton(QString::fromUtf8("确定(&O)"), this);
    Button1->setGeometry(124, 116, 80, 26);
    Button1->setDefault(true);
    Button2 = new QPushButton(QString::fromUtf8("取消(&C)"), this);
    Button2->setGeometry(214, 116, 80, 26);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    setTabOrder(AddressEdit, cmbDataType);
    setTabOrder(cmbDataType, ValueEdit);
    setTabOrder(ValueEdit, chkLock);
    setTabOrder(chkLock, NameEdit);
    setTabOrder(NameEdit, Button1);
    setTabOrder(Button1, Button2);
}

void TValueEditorForm::Fill(const TRowEdit& edit)
{
    AddressEdit->setText(QString::fromStdString(edit.Address));
    NameEdit->setText(QString::fromStdString(edit.Name));
    ValueEdit->setText(QString::fromStdString(edit.Value));
    // A type that is not among the labels gives -1, which leaves the box without a selection;
    // Taken then hands back an empty TypeText.
    cmbDataType->setCurrentIndex(cmbDataType->findText(QString::fromStdString(edit.TypeText), Qt::MatchExactly));
    chkLock->setChecked(edit.Lock);
}

TRowEdit TValueEditorForm::Taken() const
{
    TRowEdit edit;
    edit.Address = AddressEdit->text().toStdString();
    edit.Name = NameEdit->text().toStdString();
    edit.Value = ValueEdit->text().toStdString();
    edit.TypeText = cmbDataType->currentIndex() >= 0 ? cmbDataType->currentText().toStdString() : std::string();
    edit.Lock = chkLock->isChecked();
    return edit;
}

bool TValueEditorForm::Execute(TRowEdit& edit)
{
    Fill(edit);
    // A dialog used again keeps the focus of its last run, so it is put back to the first field;
    // with the text selected, typing replaces it.
    AddressEdit->setFocus();
    AddressEdit->selectAll();
    // Cancel, Esc and the close button end here, with the caller's row untouched.
    if (exec() != QDialog::Accepted) return false;
    edit = Taken();
    return true;
}
