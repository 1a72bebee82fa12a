#include "Interrupt.h"

#include "platform/Console.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<TStreamSearcher*> gSearcher{nullptr};
std::atomic<TPointerScanner*> gScanner{nullptr};
std::atomic<bool> gInterrupted{false};

static_assert(std::atomic<TStreamSearcher*>::is_always_lock_free && std::atomic<TPointerScanner*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

extern "C" void OnInterrupt(int signal)
{
    TStreamSearcher* searcher = gSearcher.load();
    TPointerScanner* scanner = gScanner.load();
    if (!searcher && !scanner) {
        // Nothing to stop: end the program the way Ctrl-C always does.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gInterrupted = true;
    // Each stores an atomic flag: safe in a signal handler.
    if (searcher) searcher->Stop();
    if (scanner) scanner->Stop();
}

}  // namespace

void InstallInterruptHandler()
{
    platform::HandleInterrupt(OnInterrupt);
}

TInterruptScope::TInterruptScope(TStreamSearcher& searcher)
{
    gInterrupted = false;
    gSearcher = &searcher;
}

TInterruptScope::TInterruptScope(TPointerScanner& scanner)
{
    gInterrupted = false;
    gScanner = &scanner;
}

TInterruptScope::~TInterruptScope()
{
    gSearcher = nullptr;
    gScanner = nullptr;
}

bool Interrupted()
{
    return gInterrupted.load();
}

}  // namespace cli
