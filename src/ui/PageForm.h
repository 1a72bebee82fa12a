#pragma once
// TPageForm: what the page forms (guide, picture, setup) share. A page form is a
// frameless form that is never shown itself: its base panel, black, at the page's place in
// the skin, is what the main window takes over (with the page's other controls, which
// each form lends through its own TLentControls, kept as its last member so that the lent
// controls go before the rest of the form). Pages write in one font, and a page of a list
// beside a view divides them with one kind of splitter.

#include "ui/MainWindowPage.h"
#include "ui/UserPrompt.h"

#include <QFont>
#include <QWidget>

#include <memory>

class QFrame;
class QRect;
class QSplitter;

class TPageForm : public QWidget, public TMainWindowPage {
public:
    ~TPageForm() override;
    TPageForm(const TPageForm&) = delete;
    TPageForm& operator=(const TPageForm&) = delete;

    // The page's main panel, which the window takes over.
    QFrame* BasePanel = nullptr;

protected:
    // Messages and errors go to `prompt` (message boxes over the page's window when null).
    explicit TPageForm(TUserPrompt* prompt, QWidget* parent);

    // "宋体" of `pixels`, with the Chinese fonts a Linux desktop has in its place.
    [[nodiscard]] static QFont PageFont(int pixels, bool bold = false);
    // Creates BasePanel at `geometry` in the skin, hidden until the page shows; `name` is
    // the page's accessible name.
    QFrame* CreateBasePanel(const QRect& geometry, const QString& name);
    // A horizontal splitter whose 3-pixel handle of `handleColour` never collapses a pane.
    [[nodiscard]] static QSplitter* CreateSplitter(QWidget* parent, const char* handleColour);
    [[nodiscard]] TUserPrompt& Prompt();

private:
    TUserPrompt* FPrompt;
    std::unique_ptr<TUserPrompt> FOwnPrompt;
};
