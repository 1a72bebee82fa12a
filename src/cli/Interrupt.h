#pragma once
// Ctrl-C while a search or a pointer scan runs stops it (the task ends its pass with
// EAbort, the scan keeps what it found); at any other time it ends the program as usual.

#include "memory/PointerScanner.h"
#include "session/SearchSession.h"

namespace cli {

// Installs the SIGINT handler once.
void InstallInterruptHandler();

// For its lifetime Ctrl-C stops the pass of `task` instead of ending the program.
class TInterruptScope {
public:
    explicit TInterruptScope(TSearchSession& task);
    explicit TInterruptScope(TPointerScanner& scanner);
    ~TInterruptScope();
    TInterruptScope(const TInterruptScope&) = delete;
    TInterruptScope& operator=(const TInterruptScope&) = delete;
};

// Ctrl-C came since the innermost scope began.
[[nodiscard]] bool Interrupted();

}  // namespace cli
