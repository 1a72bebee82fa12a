#pragma once
// The terminal side of console programs: whether a standard stream is a terminal, and
// Ctrl-C.

namespace platform {

enum class TStdStream { Input, Output, Error };

// True when the stream is a terminal (a person types or reads), false for a pipe or file.
[[nodiscard]] bool IsTerminal(TStdStream stream);

// Calls `handler` (with the signal number) on Ctrl-C; system calls it interrupts go on.
// The handler may only do what a signal handler may.
void HandleInterrupt(void (*handler)(int));

}  // namespace platform
