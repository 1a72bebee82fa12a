#pragma once
// A terminal of the test's own: a process that runs a session on a pseudo-terminal, in
// which a "game" has been put in front, as a shell does with a job. The constructor
// returns once the game is in front; the destructor ends all three.

#include <csignal>
#include <pty.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class TFakeTerminal {
public:
    TFakeTerminal()
    {
        int ready[2];
        if (pipe(ready) != 0) return;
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
                (void)!write(ready[1], ids, sizeof ids);
                for (;;) pause();
            }
            for (;;) pause();
        }
        close(ready[1]);
        pid_t ids[2] = {0, 0};
        if (FTerminal > 0 && read(ready[0], ids, sizeof ids) == static_cast<ssize_t>(sizeof ids)) {
            FShell = ids[0];
            FGame = ids[1];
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

private:
    pid_t FTerminal = -1;
    pid_t FShell = -1;
    pid_t FGame = -1;
};
