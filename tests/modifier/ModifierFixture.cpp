/*
 * Sets up a throwaway program folder and a real window on it for the main window tests, then
 * drives searches through that window. The process environment has to point at the folder before
 * the form is built, which the member order Env, User, Form ensures. A search goes from the search
 * box through its key handler into a wait that serves the event loop, and the gold finder repeats
 * this until one address is left.
 */
#include "modifier/ModifierFixture.h"

#include "hotkey/HotKeyWatcher.h"

#include "ui/EventGuard.h"
#include "memory/uProcessStream.h"
#include "core/KRTUtils.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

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
    // The queue is read when the editor is asked for, so a test may add answers after
    // construction. The lambda holds `this`, so the struct must stay where it was built.
    Form->ModifyTable().RunRowEditor = [this](TRowEdit& edit) {
        if (Edits.empty()) return false;
        edit = Edits.front();
        Edits.pop_front();
        return true;
    };
}

void TWindowUnderTest::Search(const std::string& text)
{
    Control<QLineEdit>(*Form, "查找")->setText(QString::fromStdString(text));
    // As the search box's handler runs it: errors reach the error box.
    RunGuarded(User, [this] { Form->SearchBar().SearchEditorKeyPress(); });
    WaitForSearch(*Form);
}

bool TWindowUnderTest::RequestClose()
{
    // A QCloseEvent starts out accepted, so the result is false only when a handler ignores it.
    QCloseEvent close;
    QCoreApplication::sendEvent(Form.get(), &close);
    return close.isAccepted();
}

void WaitForSearch(TZARNIIIForm& form)
{
    QDeadlineTimer deadline(60000);
    while (form.SearchBar().Searching() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // A fatal assertion returns from this function only; Search() and the test carry on after a
    // timeout.
    ASSERT_FALSE(form.SearchBar().Searching()) << "the search did not end";
}

uint64_t FindGold(TWindowUnderTest& w, TDemoGame& game)
{
    w.Search(game.Value("gold"));
    // Round 0 spends 3, round 1 spends 4, up to 7 in round 4: kGold 734215 becomes 734212, then
    // 734208.
    for (int round = 0; round < 5 && w.Form->Session()->ResultCount() > 1; ++round)
        w.Search(game.Do("gold-" + std::to_string(round + 3))["gold"]);
    EXPECT_EQ(w.Form->Session()->ResultCount(), 1u);
    return w.Form->Session()->ResultCount() > 0 ? w.Form->Session()->ResultAddress(0) : 0;
}

uint32_t ReadDWordOf(int pid, uint64_t address)
{
    TProcessStream stream;
    stream.SetProcessID(pid);
    return StreamReadDWord(stream, static_cast<int64_t>(address));
}
