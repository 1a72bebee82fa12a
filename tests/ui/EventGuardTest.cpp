// No exception crosses the event loop: ours show the error box, EAbort shows nothing.
#include "support/FakeUser.h"
#include "ui/EventGuard.h"
#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// `completes` is the value RunGuarded must return for `body`; `shown` is the exact list of error
// texts, so an extra box fails the case too.
struct GuardCase {
    const char* name;
    std::function<void()> body;
    bool completes;
    QStringList shown;
};

class EventGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(EventGuardTest, HandlersReportThroughTheGuard)
{
    TFakeUser user;
    const bool ok = RunGuarded(user, GetParam().body);
    EXPECT_EQ(ok, GetParam().completes);
    EXPECT_EQ(user.Errors, GetParam().shown);
}

// EAbort separates the two results: false because the body was cut short, yet an empty list
// because nothing may be shown.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, EventGuardTest,
    ::testing::Values(GuardCase{"Nothing", [] {}, true, {}},
                      GuardCase{"Abort", [] { throw EAbort(); }, false, {}},
                      GuardCase{"Ours", [] { throw EConvertError("'x' is not a valid integer value"); }, false,
                                {"'x' is not a valid integer value"}},
                      GuardCase{"Standard", [] { throw std::runtime_error("disk full"); }, false, {"disk full"}}),
    [](const auto& info) { return std::string(info.param.name); });

class TThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Only QEvent::User throws; other events get QObject's normal handling.
        if (e->type() == QEvent::User) throw EFCreateError("Cannot create file x.sav");
        return QObject::event(e);
    }
};

TEST(GuardedApplicationTest, AnExceptionEscapingAnEventHandlerIsShown)
{
    auto* app = dynamic_cast<TGuardedApplication*>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    TFakeUser user;
    // The application now points at a local object, so the prompt is reset before `user` goes out
    // of scope.
    app->SetPrompt(&user);
    TThrowingObject target;
    QEvent event(QEvent::User);
    // sendEvent delivers synchronously, so the error is already recorded when it returns. EXPECT
    // rather than ASSERT lets a failure still reach the reset below.
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&target, &event));
    app->SetPrompt(nullptr);
    EXPECT_EQ(user.Errors, QStringList{"Cannot create file x.sav"});
}

}  // namespace
