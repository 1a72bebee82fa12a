#pragma once
// One guard for everything that runs from the event loop: no exception may cross it.
// Our exceptions (class Exception) show the standard error box, EAbort ends the command
// silently, anything else shows its text.

#include "ui/UserPrompt.h"

#include <QApplication>

#include <exception>
#include <utility>

// Shows what an active exception means to the user; call only inside a catch block.
void ReportCurrentException(TUserPrompt& prompt) noexcept;

// Runs `fn`; returns false when it ended with an exception (already reported).
template <typename Fn>
bool RunGuarded(TUserPrompt& prompt, Fn&& fn) noexcept
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        ReportCurrentException(prompt);
        return false;
    }
}

// Last line of defence: an exception that escapes an event handler is reported through
// the same guard instead of ending the program.
class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& argc, char** argv);
    ~TGuardedApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Who is told about escaped exceptions (message boxes when none is set); not owned.
    void SetPrompt(TUserPrompt* prompt) { FPrompt = prompt; }

private:
    TMessageBoxPrompt FBoxes{nullptr};
    TUserPrompt* FPrompt = &FBoxes;
};
