/*
 * Moves a page's controls into a host window and shows, hides or deletes them there; QPointer
 * entries turn null when the host deletes a control first.
 */
#include "ui/MainWindowPage.h"

void TLentControls::SetControls(std::initializer_list<QWidget*> controls)
{
    FControls.assign(controls.begin(), controls.end());
}

TLentControls::~TLentControls()
{
    // Not lent, they are still the form's own children.
    if (!FLent) return;
    for (const QPointer<QWidget>& w : FControls) delete w.data();
}

void TLentControls::LendTo(QWidget* host)
{
    for (const QPointer<QWidget>& w : FControls) {
        if (!w) continue;
        // setParent moves a widget to (0, 0) of its new parent, so its place is put back
        // afterwards.
        const QRect geometry = w->geometry();
        w->setParent(host);
        w->setGeometry(geometry);
        w->hide();
    }
    FLent = true;
}

void TLentControls::Show()
{
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
        if (!*it) continue;
        (*it)->show();
        (*it)->raise();
    }
}

void TLentControls::Hide()
{
    for (const QPointer<QWidget>& w : FControls)
        if (w) w->hide();
}
