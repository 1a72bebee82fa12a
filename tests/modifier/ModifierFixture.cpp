#include "ModifierFixture.h"

#include "hotkey/HotKeyWatcher.h"

#include "ui/EventGuard.h"
#include "memory/uProcessStream.h"
#include "search/KRTUtils.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

TPromptAnswer TFakeUser::Ask(const QString& text, const QString& caption, TPromptButtons buttons, TPromptIcon icon,
                             TPromptAnswer defaultButton)
{
    Asked.push_back({text, caption, buttons, icon, defaultButton});
    if (!Answers.empty()) {
        const TPromptAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    return buttons == TPromptButtons::Ok ? TPromptAnswer::Ok : TPromptAnswer::No;
}

TDemoGame::TDemoGame(const QStringList& arguments)
{
    FProcess.setProgram(QStringLiteral(ZARN_PROGRAM_DIR "/zarn-demo-game"));
    FProcess.setArguments(arguments);
    FProcess.start();
    if (!FProcess.waitForStarted(20000)) throw std::runtime_error("zarn-demo-game did not start");
    FPid = static_cast<int>(FProcess.processId());
    // "pid N" first, then the first value line.
    while (!FProcess.canReadLine() && FProcess.waitForReadyRead(20000)) {
    }
    FProcess.readLine();
}

TDemoGame::~TDemoGame()
{
    FProcess.write("quit\n");
    if (!FProcess.waitForFinished(2000)) {
        FProcess.kill();
        FProcess.waitForFinished(2000);
    }
}

std::string TDemoGame::Command(const std::string& command)
{
    FProcess.readAll();
    FProcess.write((command + "\nshow\n").c_str());
    std::string last;
    // The answer to "show" is the last value line.
    for (int lines = 0; lines < 2;) {
        if (!FProcess.canReadLine() && !FProcess.waitForReadyRead(20000)) break;
        while (FProcess.canReadLine()) {
            const std::string line = FProcess.readLine().trimmed().toStdString();
            if (line.rfind("gold=", 0) == 0) {
                last = line;
                ++lines;
            }
        }
    }
    return last;
}

std::string TDemoGame::Value(const std::string& line, const std::string& name)
{
    const size_t at = line.find(name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

TModifierEnvironment::TModifierEnvironment()
{
    QDir dir(FDir.path());
    dir.mkpath("gam");
    dir.mkpath("cfg");
    QFile::link(QStringLiteral(ZARN_PROGRAM_DIR "/skins"), FDir.path() + "/skins");
    qputenv("ZARN_HOME", FDir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (FDir.path() + "/cfg").toUtf8());
    // No hotkey grabs on whatever display the tests were started from.
    qunsetenv("DISPLAY");
}

TWindowUnderTest::TWindowUnderTest()
{
    Form = std::make_unique<TZARNIIIForm>(&User);
    // Without a display the window starts by saying that hotkeys need X11; the tests
    // count the questions that follow.
    if (!User.Asked.empty() && User.Asked.front().Text == THotKeyWatcher::NoX11Message()) {
        ToldNoX11 = true;
        User.Asked.erase(User.Asked.begin());
    }
    Form->RunRowEditor = [this](TRowEdit& edit) {
        if (Edits.empty()) return false;
        edit = Edits.front();
        Edits.pop_front();
        return true;
    };
}

void TWindowUnderTest::Search(const std::string& text)
{
    Form->SearchEditor->setText(QString::fromStdString(text));
    // As the search box's handler runs it: errors reach the error box.
    RunGuarded(User, [this] { Form->SearchEditorKeyPress(); });
    WaitForSearch(*Form);
}

void WaitForSearch(TZARNIIIForm& form)
{
    QDeadlineTimer deadline(60000);
    while (form.Searching() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(form.Searching()) << "the search did not end";
}

uint32_t ReadDWordOf(int pid, uint64_t address)
{
    TProcessStream stream;
    stream.SetProcessID(pid);
    return StreamReadDWord(stream, static_cast<int64_t>(address));
}
