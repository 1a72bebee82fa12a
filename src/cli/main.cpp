// zarn-cli: the engine's command-line front end. Commands come from -c or, one per line,
// from standard input; each prints plain lines, a failed one a line "error: ...".
// Exit status: 0 when every command succeeded, 1 when any failed, 2 for bad usage.

#include "cli/CliShell.h"
#include "cli/Interrupt.h"
#include "platform/Console.h"
#include "platform/TextCodec.h"
#include "session/Leftovers.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "Usage: zarn-cli [-p PID] [-c COMMANDS]\n"
    "  -p PID       attach the first search task to PID before the first command\n"
    "  -c COMMANDS  run these commands (separated by \";\" or newlines) instead of reading\n"
    "               standard input\n"
    "'help' lists the commands.\n";

// The message can echo raw argument bytes, and std::cerr does not pass through the shell's
// escaping buffer, so it is escaped here. std::exit destroys no locals; the calls all come before
// main creates the shell.
[[noreturn]] void BadUsage(const std::string& message)
{
    std::cerr << "zarn-cli: " << platform::EscapeNonText(message) << "\n" << kUsage;
    std::exit(2);
}

// Cuts at each ';' or line feed with no quoting, so a command cannot contain either. Empty pieces
// are kept: "ps;" gives "ps" and "".
std::vector<std::string> SplitCommands(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (const char c : text) {
        if (c == ';' || c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    lines.push_back(current);
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pid;
    std::string commands;
    bool haveCommands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage << "\n" << cli::TCliShell::HelpText();
            return 0;
        }
        if (arg == "-p" || arg == "-c") {
            // A repeated option replaces the earlier value.
            if (i + 1 >= argc) BadUsage("option " + arg + " needs a value");
            (arg == "-p" ? pid : commands) = argv[++i];
            // A flag of its own, because -c "" leaves the text empty and must still keep standard
            // input from being read.
            if (arg == "-c") haveCommands = true;
        } else {
            BadUsage("unknown argument '" + arg + "'");
        }
    }
    // Only the digits are checked here, not the range. An empty -p value counts as no -p.
    if (!pid.empty() && pid.find_first_not_of("0123456789") != std::string::npos)
        BadUsage("'" + pid + "' is not a process id");

    cli::InstallInterruptHandler();
    RemoveLeftovers();
    std::ostream* progress = platform::IsTerminal(platform::TStdStream::Error) ? &std::cerr : nullptr;
    bool failed = false;
    {
        // The inner scope destroys the shell, whose output buffer passes on any unfinished line,
        // before the exit status is returned.
        cli::TCliShell shell(std::cout, progress);
        // "|=" evaluates its right side even when failed is already true, so a failed attach or
        // command does not keep later ones from running.
        if (!pid.empty()) failed |= !shell.Execute("attach " + pid);

        if (haveCommands) {
            for (const std::string& line : SplitCommands(commands)) {
                failed |= !shell.Execute(line);
                if (shell.QuitRequested()) break;
            }
        } else {
            const bool prompt = platform::IsTerminal(platform::TStdStream::Input);
            std::string line;
            for (;;) {
                if (prompt) std::cout << "> " << std::flush;
                if (!std::getline(std::cin, line)) break;
                failed |= !shell.Execute(line);
                if (shell.QuitRequested()) break;
            }
            // At end of input the cursor still stands behind the prompt; after "quit" the typed
            // line has already ended it.
            if (prompt && !shell.QuitRequested()) std::cout << "\n";
        }
    }
    return failed ? 1 : 0;
}
