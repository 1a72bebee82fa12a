/*
 * Polls the condition between 20 ms slices of event loop, with one last check after expiry.
 */
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QTest>

bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QTest::qWait(20);
    return done();
}
