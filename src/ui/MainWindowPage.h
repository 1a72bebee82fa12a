#pragma once
// One page of the main window. The page forms (guide, picture, setup) are never shown
// themselves: the window takes over their controls with AttachToMainWindow and shows or
// hides them with ShowPage / HidePage as its tabs switch. The window's own modify page is
// a page too, so one table of pages drives every switch.

#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <vector>

class QString;

class TMainWindowPage {
public:
    virtual ~TMainWindowPage() = default;

    // The host becomes the parent of the page's controls, which keep their places and
    // stay hidden until ShowPage.
    virtual void AttachToMainWindow(QWidget* host) = 0;
    virtual void ShowPage() = 0;
    virtual void HidePage() = 0;
    // A click on a button of the page's skin; buttons the page does not know do nothing.
    virtual void RunCommand(const QString& id) { static_cast<void>(id); }

protected:
    TMainWindowPage() = default;
    TMainWindowPage(const TMainWindowPage&) = default;
    TMainWindowPage& operator=(const TMainWindowPage&) = default;
};

// The controls a page form lends its host window. Lent, they move into the host at the
// same places; they still go with the page form (this object), so no handler of theirs
// outlives it. A host that goes first takes them with it.
class TLentControls {
public:
    TLentControls() = default;
    ~TLentControls();
    TLentControls(const TLentControls&) = delete;
    TLentControls& operator=(const TLentControls&) = delete;

    // The page's controls that are lent, top first: Show raises the first over the others.
    void SetControls(std::initializer_list<QWidget*> controls);
    // Each control into `host`, hidden, at its geometry.
    void LendTo(QWidget* host);
    void Show();
    void Hide();

private:
    std::vector<QPointer<QWidget>> FControls;
    bool FLent = false;
};
