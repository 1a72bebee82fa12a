#pragma once
// A terminal of the test's own: a process that runs a session on a pseudo-terminal, in
// which a "game" has been put in front, as a shell does with a job. The constructor
// returns once the game is in front; the destructor ends all three. `inTerminal`, when
// given, runs in the terminal process once the game is in front (to make the terminal's
// window, as a terminal emulator does); Made() is what it returned.

#include <csignal>
#include <cstdint>
#include <functional>
#include <pty.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class TFakeTerminal {
public:
    explicit TFakeTerminal(const std::function<uint32_t()>& inTerminal = {})
    {
        // The shell tells the terminal, the terminal tells us.
        int fromShell[2], ready[2];
        if (pipe(fromShell) != 0) return;
        if (pipe(ready) != 0) {
            close(fromShell[0]);
            close(fromShell[1]);
            return;
        }
        FTerminal = fork();
        if (FTerminal == 0) {
            int master = -1;
            const pid_t shell = forkpty(&master, nullptr, nullptr, nullptr);
            if (shell == 0) {
                const pid_t game = fork();
                if (game == 0) {
                    setpgid(0, 0);
                    for (;;) pause();
                }
                setpgid(game, game);
                tcsetpgrp(0, game);
                const pid_t ids[2] = {getpid(), game};
                (void)!write(fromShell[1], ids, sizeof ids);
                for (;;) pause();
            }
            TReport report;
            if (read(fromShell[0], report.Ids, sizeof report.Ids) == static_cast<ssize_t>(sizeof report.Ids)) {
                report.Made = inTerminal ? inTerminal() : 0;
                (void)!write(ready[1], &report, sizeof report);
            }
            for (;;) pause();
        }
        close(fromShell[0]);
        close(fromShell[1]);
        close(ready[1]);
        TReport report;
        if (FTerminal > 0 && read(ready[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
            FShell = report.Ids[0];
            FGame = report.Ids[1];
            FMade = report.Made;
        }
        close(ready[0]);
    }
    ~TFakeTerminal()
    {
        if (FGame > 0) kill(FGame, SIGKILL);
        if (FShell > 0) kill(FShell, SIGKILL);
        if (FTerminal > 0) {
            kill(FTerminal, SIGKILL);
            int status = 0;
            waitpid(FTerminal, &status, 0);
        }
    }
    TFakeTerminal(const TFakeTerminal&) = delete;
    TFakeTerminal& operator=(const TFakeTerminal&) = delete;

    [[nodiscard]] bool Started() const { return FGame > 0; }
    [[nodiscard]] pid_t Terminal() const { return FTerminal; }
    [[nodiscard]] pid_t Shell() const { return FShell; }
    [[nodiscard]] pid_t Game() const { return FGame; }
    [[nodiscard]] uint32_t Made() const { return FMade; }

private:
    struct TReport {
        pid_t Ids[2] = {0, 0};  // shell, game
        uint32_t Made = 0;
    };

    pid_t FTerminal = -1;
    pid_t FShell = -1;
    pid_t FGame = -1;
    uint32_t FMade = 0;
};
