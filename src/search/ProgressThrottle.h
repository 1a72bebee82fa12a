#pragma once
// How often a running pass's progress is shown. The searcher reports every block of work,
// far more often than anyone can read; the window and zarn-cli show at most one report
// per interval.

#include <atomic>
#include <chrono>

inline constexpr std::chrono::milliseconds ProgressInterval{250};

class TProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit TProgressThrottle(Clock::duration interval = ProgressInterval) : FInterval(interval) {}

    // A pass begins: its first report is shown an interval from now.
    void Restart(Clock::time_point now = Clock::now()) { FLast.store(now.time_since_epoch().count()); }
    // True when a report at `now` is to be shown; then the next waits an interval again.
    // Safe from any thread: of reports at the same moment only one is shown.
    [[nodiscard]] bool Due(Clock::time_point now = Clock::now())
    {
        Clock::rep last = FLast.load();
        const Clock::rep at = now.time_since_epoch().count();
        return at - last >= FInterval.count() && FLast.compare_exchange_strong(last, at);
    }

private:
    Clock::duration FInterval;
    std::atomic<Clock::rep> FLast{0};
};
