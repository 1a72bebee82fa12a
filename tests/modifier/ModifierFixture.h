#pragma once
// What the main window tests share: a program folder of their own (skins linked from the
// build, an empty gam/), their own settings file, a fake user who answers the window's
// questions from a script, and real zarn-demo-game children driven over their pipes.

#include "support/FakeUser.h"
#include "support/TestProcess.h"
#include "modifier/GameOverScreen.h"
#include "modifier/GamePicker.h"
#include "modifier/ModifyTable.h"
#include "modifier/SearchBar.h"
#include "modifier/TaskSwitcher.h"
#include "modifier/Tray.h"
#include "modifier/uMemEditPage.h"
#include "modifier/uZARNIII.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

// The control of `window` with the accessible name `name` (null: none), as a screen
// reader finds it.
template <typename T>
[[nodiscard]] T* Control(const QWidget& window, const char* name)
{
    for (T* control : window.findChildren<T*>())
        if (control->accessibleName() == QString::fromUtf8(name)) return control;
    return nullptr;
}

// The demo game's gold in these tests: rare enough to be found once.
inline constexpr uint32_t kGold = 734215;

class TModifierEnvironment {
public:
    TModifierEnvironment();
    [[nodiscard]] QString Folder() const { return FDir.path() + "/"; }
    [[nodiscard]] QString TableFileName(const QString& exe = "zarn-demo-game") const
    {
        return Folder() + "gam/" + exe + ".gam";
    }

private:
    QTemporaryDir FDir;
};

// A window on the test's program folder with a fake user.
struct TWindowUnderTest {
    TModifierEnvironment Env;
    TFakeUser User;
    std::unique_ptr<TZARNIIIForm> Form;
    // The window said at start that hotkeys need X11.
    bool ToldNoX11 = false;
    // The row editor's answers: the texts to put in, or cancel when empty.
    std::deque<TRowEdit> Edits;

    TWindowUnderTest();
    // Types into the search box, presses Enter and waits for the search to end; errors
    // land in User.Errors.
    void Search(const std::string& text);
    // Asks the window to close, as the window manager does; true when it agreed.
    bool RequestClose();
};

// Serves the event loop until the window's search has ended (a minute guards against hangs).
void WaitForSearch(TZARNIIIForm& form);

// Finds the gold of `game` in the current task: a first search, then narrowing searches
// after the game spent gold, until one result is left.
uint64_t FindGold(TWindowUnderTest& w, TDemoGame& game);

// Reads one double word of a process's memory.
[[nodiscard]] uint32_t ReadDWordOf(int pid, uint64_t address);
