/*
 * Routes Ctrl-C to the running search or pointer scan through lock-free atomic pointers that the
 * signal handler can read. A scope object publishes its target when constructed and clears both
 * pointers when destroyed; with both null, the handler restores the default action and raises the
 * signal again, which ends the program.
 */
#include "cli/Interrupt.h"

#include "platform/Console.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<TSearchSession*> gTask{nullptr};
std::atomic<TPointerScanner*> gScanner{nullptr};
std::atomic<bool> gInterrupted{false};

static_assert(std::atomic<TSearchSession*>::is_always_lock_free && std::atomic<TPointerScanner*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

extern "C" void OnInterrupt(int signal)
{
    TSearchSession* task = gTask.load();
    TPointerScanner* scanner = gScanner.load();
    if (!task && !scanner) {
        // Nothing to stop: end the program the way Ctrl-C always does.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gInterrupted = true;
    // Each stores an atomic flag: safe in a signal handler.
    if (task) task->Stop();
    if (scanner) scanner->Stop();
}

}  // namespace

void InstallInterruptHandler()
{
    platform::HandleInterrupt(OnInterrupt);
}

TInterruptScope::TInterruptScope(TSearchSession& task)
{
    // Cleared before the target is published: in the other order, a Ctrl-C landing between the two
    // stores would be forgotten.
    gInterrupted = false;
    gTask = &task;
}

TInterruptScope::TInterruptScope(TPointerScanner& scanner)
{
    gInterrupted = false;
    gScanner = &scanner;
}

TInterruptScope::~TInterruptScope()
{
    gTask = nullptr;
    gScanner = nullptr;
}

bool Interrupted()
{
    return gInterrupted.load();
}

}  // namespace cli
