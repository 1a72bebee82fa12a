#pragma once
// What the main window tests share: a program folder of their own (skins linked from the
// build, an empty gam/), their own settings file, a fake user who answers the window's
// questions from a script, and real zarn-demo-game children driven over their pipes.

#include "ui/UserPrompt.h"
#include "uZARNIII.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct TAsked {
    QString Text;
    QString Caption;
    TPromptButtons Buttons;
    TPromptIcon Icon;
    TPromptAnswer Default;
};

class TFakeUser : public TUserPrompt {
public:
    // Answers in order; with none left every question is answered No (OK for messages).
    std::deque<TPromptAnswer> Answers;
    std::vector<TAsked> Asked;
    std::vector<QString> Errors;
    QString OpenFile;

    TPromptAnswer Ask(const QString& text, const QString& caption, TPromptButtons buttons, TPromptIcon icon,
                      TPromptAnswer defaultButton) override;
    void ShowError(const QString& text) override { Errors.push_back(text); }
    QString ChooseOpenFile(const QString&, const QString&) override { return OpenFile; }
    QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// One zarn-demo-game child.
class TDemoGame {
public:
    explicit TDemoGame(const QStringList& arguments = {});
    ~TDemoGame();
    [[nodiscard]] int Pid() const { return FPid; }
    // Sends a command such as "gold-15" and returns the value line it prints.
    std::string Command(const std::string& command);
    // The value of NAME in the latest value line ("gold=734215 hp=...").
    [[nodiscard]] static std::string Value(const std::string& line, const std::string& name);

private:
    QProcess FProcess;
    int FPid = 0;
};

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
};

// Serves the event loop until the window's search has ended (a minute guards against hangs).
void WaitForSearch(TZARNIIIForm& form);

// Reads one double word of a process's memory.
[[nodiscard]] uint32_t ReadDWordOf(int pid, uint64_t address);
