#include "support/AccessibleNames.h"

#include <QAccessible>
#include <QMetaEnum>
#include <QWidget>

namespace {

bool IsItem(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::ListItem:
    case QAccessible::Cell:
    case QAccessible::TreeItem:
    case QAccessible::ColumnHeader:
    case QAccessible::RowHeader: return true;
    default: return false;
    }
}

bool IsControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::MenuItem: return true;
    default: return false;
    }
}

void Walk(QAccessibleInterface* iface, const QString& trail, QStringList& out, int depth)
{
    if (iface == nullptr || !iface->isValid() || depth > 64) return;
    const QAccessible::Role role = iface->role();
    if (IsItem(role)) return;
    auto* widget = qobject_cast<QWidget*>(iface->object());
    if (widget != nullptr ? !widget->isVisible() : iface->state().invisible) return;

    const QString name = iface->text(QAccessible::Name);
    QString here = trail + " / " + QMetaEnum::fromType<QAccessible::Role>().valueToKey(role) + ":" + name;
    if (widget != nullptr) here += QString(" (%1 %2)").arg(widget->metaObject()->className(), widget->objectName());
    const bool input = IsControl(role) || (widget != nullptr && widget->focusPolicy() != Qt::NoFocus);
    if (input && name.trimmed().isEmpty()) out << here;
    for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), here, out, depth + 1);
}

}  // namespace

QStringList UnnamedInputs(QWidget* window)
{
    QStringList out;
    Walk(QAccessible::queryAccessibleInterface(window), QString(), out, 0);
    return out;
}
