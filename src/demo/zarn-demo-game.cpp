// zarn-demo-game: a stand-in game for demos, end-to-end tests and benchmarks. It keeps
// values of the five searchable types where real games keep them (globals and the heap)
// and changes them on command or by itself.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

// The game's values. Every access goes to memory (volatile), so a value that a memory
// modifier writes or locks is what the game uses and shows next; the game keeps no copy.
volatile uint32_t gGold = 100;
volatile double gScore = 0;

struct HeapValues {
    std::unique_ptr<uint16_t> hp = std::make_unique<uint16_t>(100);
    std::unique_ptr<uint8_t> ammo = std::make_unique<uint8_t>(30);
    std::unique_ptr<float> speed = std::make_unique<float>(1.5f);
};

struct Game {
    HeapValues heap;
    volatile uint32_t& gold = gGold;
    volatile uint16_t& hp = *heap.hp;
    volatile uint8_t& ammo = *heap.ammo;
    volatile float& speed = *heap.speed;
    volatile double& score = gScore;
};

struct Options {
    bool autoPlay = false;
    int64_t autoIntervalMs = 3000;
    uint64_t ballastMiB = 0;
    bool hugePages = false;
    uint64_t seed = 0x5A524E33u;
    std::vector<uint32_t> plants;
    uint64_t plantCopies = 16;
    uint64_t ballastPieces = 1;
    std::optional<uint64_t> gold, hp, ammo;
    std::optional<double> speed, score;
};

const char* const kUsage =
    "usage: zarn-demo-game [--auto] [--auto-interval MS] [--gold N] [--hp N] [--ammo N]\n"
    "                      [--speed F] [--score F] [--ballast MIB] [--seed N]\n"
    "                      [--plant DWORD]... [--plant-copies N] [--ballast-pieces N]\n"
    "                      [--huge-pages]\n"
    "  --auto            play by itself every --auto-interval ms (3000); runs until quit\n"
    "  --ballast MIB     that much writable pseudo-random memory (--seed picks the noise)\n"
    "  --plant DWORD     put DWORD into the ballast --plant-copies times (16), the only\n"
    "                    places there that hold it; printed as: planted COUNT ADDRESS...\n"
    "  --ballast-pieces N  split the ballast into N mappings by a read-only page after\n"
    "                    each (games hold thousands of mappings)\n"
    "  --huge-pages      back the ballast with huge pages where the system allows (games\n"
    "                    seldom get them; they make reads faster)\n"
    "commands on standard input: NAME+X NAME-X NAME*X NAME/X NAME=X (NAME: gold hp ammo\n"
    "speed score), show, help, quit; every change prints\n"
    "  gold=N hp=N ammo=N speed=F score=F\n";

void PrintLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The shortest general-format text that reads back as the same value; whole numbers
// keep their digits ("10", not "1e+01") while they fit the type's precision.
template <typename T>
std::string FloatText(T value) {
    const int maxDigits = std::numeric_limits<T>::max_digits10;
    char buffer[64];
    int digits = 1;
    for (; digits < maxDigits; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        T back{};
        if constexpr (std::is_same_v<T, float>)
            back = std::strtof(buffer, nullptr);
        else
            back = std::strtod(buffer, nullptr);
        if (back == value || std::isnan(value)) break;
    }
    if (std::isfinite(value) && std::fabs(value) >= 1) {
        const int integerDigits = static_cast<int>(std::floor(std::log10(std::fabs(static_cast<double>(value))))) + 1;
        digits = std::max(digits, std::min(integerDigits, maxDigits));
    }
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    return buffer;
}

std::string ValuesLine(const Game& game) {
    return "gold=" + std::to_string(game.gold) + " hp=" + std::to_string(game.hp) +
           " ammo=" + std::to_string(game.ammo) + " speed=" + FloatText<float>(game.speed) +
           " score=" + FloatText<double>(game.score);
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    value = parsed;
    return true;
}

bool ParseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Integer values stay in their type's range, as a game would keep them.
template <typename T>
T ClampToInteger(double value) {
    if (!(value > 0)) return 0;
    const double max = static_cast<double>(std::numeric_limits<T>::max());
    return value >= max ? std::numeric_limits<T>::max() : static_cast<T>(std::trunc(value));
}

double Apply(double current, char op, double operand) {
    switch (op) {
        case '+': return current + operand;
        case '-': return current - operand;
        case '*': return current * operand;
        case '/': return current / operand;
        default: return operand;
    }
}

// Reads the live value, changes it and writes it back.
bool ChangeValue(Game& game, const std::string& name, char op, double operand) {
    if (name == "gold") game.gold = ClampToInteger<uint32_t>(Apply(game.gold, op, operand));
    else if (name == "hp") game.hp = ClampToInteger<uint16_t>(Apply(game.hp, op, operand));
    else if (name == "ammo") game.ammo = ClampToInteger<uint8_t>(Apply(game.ammo, op, operand));
    else if (name == "speed") game.speed = static_cast<float>(Apply(game.speed, op, operand));
    else if (name == "score") game.score = Apply(game.score, op, operand);
    else return false;
    return true;
}

enum class Outcome { Continue, Quit };

Outcome RunCommand(Game& game, const std::string& raw) {
    std::string line;
    for (const char c : Trim(raw))
        if (c != ' ' && c != '\t') line += c;
    if (line.empty()) return Outcome::Continue;
    if (line == "quit" || line == "exit") return Outcome::Quit;
    if (line == "show") {
        PrintLine(ValuesLine(game));
        return Outcome::Continue;
    }
    if (line == "help") {
        std::fputs(kUsage, stdout);
        std::fflush(stdout);
        return Outcome::Continue;
    }
    const size_t at = line.find_first_of("+-*/=");
    double operand = 0;
    if (at == std::string::npos || at == 0 || !ParseNumber(line.substr(at + 1), operand)) {
        PrintLine("error: unknown command '" + Trim(raw) + "'");
        return Outcome::Continue;
    }
    const char op = line[at];
    if (op == '/' && operand == 0) {
        PrintLine("error: division by zero");
        return Outcome::Continue;
    }
    if (!ChangeValue(game, line.substr(0, at), op, operand)) {
        PrintLine("error: unknown value '" + line.substr(0, at) + "'");
        return Outcome::Continue;
    }
    PrintLine(ValuesLine(game));
    return Outcome::Continue;
}

// One turn of play: spend gold, take damage, fire, speed up, score.
void AutoTurn(Game& game) {
    game.gold = game.gold >= 5 ? game.gold - 5 : game.gold + 100;
    game.hp = game.hp >= 3 ? static_cast<uint16_t>(game.hp - 3) : 100;
    game.ammo = game.ammo >= 1 ? static_cast<uint8_t>(game.ammo - 1) : 30;
    game.speed = game.speed + 0.25f > 3.0f ? 1.0f : game.speed + 0.25f;
    game.score = game.score + 2.5;
}

// Writable memory full of deterministic noise, so that searches have realistic work.
class Ballast {
public:
    Ballast(size_t size, bool hugePages) : size_(size) {
        if (size == 0) return;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        data_ = static_cast<uint8_t*>(p);
        // Fewer page faults make a 1 GiB start take a fraction of the time.
        if (hugePages) madvise(data_, size_, MADV_HUGEPAGE);
    }
    ~Ballast() {
        if (data_) munmap(data_, size_);
    }
    Ballast(const Ballast&) = delete;
    Ballast& operator=(const Ballast&) = delete;

    [[nodiscard]] bool Ok() const { return size_ == 0 || data_ != nullptr; }
    [[nodiscard]] uint8_t* Data() const { return data_; }
    [[nodiscard]] size_t Size() const { return size_; }

    // `pieces` mappings, each ending in a read-only page, which the kernel keeps apart.
    void Split(uint64_t pieces) {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        if (pieces < 2 || !data_) return;
        const size_t stride = std::max(size_ / pieces / page, size_t{2}) * page;
        for (size_t end = stride; end <= size_; end += stride) mprotect(data_ + end - page, page, PROT_READ);
    }

    // Writing every byte makes every page resident.
    void Fill(uint64_t seed) {
        uint64_t state = seed;
        size_t i = 0;
        for (; i + 8 <= size_; i += 8) {
            const uint64_t word = NextRandom(state);
            std::memcpy(data_ + i, &word, 8);
        }
        for (; i < size_; ++i) data_[i] = static_cast<uint8_t>(NextRandom(state));
    }

private:
    static uint64_t NextRandom(uint64_t& state) {  // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    size_t size_ = 0;
    uint8_t* data_ = nullptr;
};

// Writes the planted values, each `copies` times, spread over the ballast at 8-aligned
// offsets; then removes every other occurrence of them inside the ballast (at any byte
// offset), so that the planted places are exactly where a search of the ballast finds
// them. Returns the planted offsets in ascending order.
std::vector<size_t> Plant(Ballast& ballast, const std::vector<uint32_t>& values, uint64_t copies) {
    uint8_t* const data = ballast.Data();
    const size_t size = ballast.Size();
    const size_t total = values.size() * copies;
    std::vector<size_t> offsets;
    offsets.reserve(total);
    for (size_t j = 0; j < total; ++j) {
        const size_t offset = static_cast<size_t>((static_cast<unsigned __int128>(2 * j + 1) * size) /
                                                  (2 * total)) & ~static_cast<size_t>(7);
        const uint32_t value = values[j % values.size()];
        std::memcpy(data + offset, &value, 4);
        offsets.push_back(offset);
    }

    auto plantedAt = [&](size_t byte) {  // inside one of the planted dwords?
        auto it = std::upper_bound(offsets.begin(), offsets.end(), byte);
        return it != offsets.begin() && byte < *(it - 1) + 4;
    };
    // Plants are at least 16 bytes apart, so a window that is not a plant has a byte
    // outside every plant: change the last such byte and look again from the first window
    // that contains it. A change may in theory make another value appear, hence the rounds.
    for (bool changed = true; changed;) {
        changed = false;
        for (const uint32_t value : values) {
            size_t from = 0;
            while (from + 4 <= size) {
                const void* hit = memmem(data + from, size - from, &value, 4);
                if (!hit) break;
                const size_t p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
                if (std::binary_search(offsets.begin(), offsets.end(), p)) {
                    from = p + 1;
                    continue;
                }
                size_t byte = p + 3;
                while (plantedAt(byte)) --byte;
                data[byte] = static_cast<uint8_t>(data[byte] ^ 0x55);
                changed = true;
                from = byte >= 3 ? byte - 3 : 0;
            }
        }
    }
    return offsets;
}

bool ReadOptionValue(int argc, char** argv, int& i, const std::string& arg, const std::string& name,
                     std::string& value) {
    if (arg == name) {
        if (i + 1 >= argc) return false;
        value = argv[++i];
        return true;
    }
    if (arg.compare(0, name.size() + 1, name + "=") == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

// Exits with status 2 and the usage text on a bad command line.
[[noreturn]] void BadUsage(const std::string& message) {
    std::fprintf(stderr, "zarn-demo-game: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        uint64_t n = 0;
        double f = 0;
        auto unsignedValue = [&](uint64_t max) {
            if (!ParseUnsigned(v, max, n)) BadUsage("bad value '" + v + "' for " + arg);
            return n;
        };
        auto numberValue = [&] {
            if (!ParseNumber(v, f)) BadUsage("bad value '" + v + "' for " + arg);
            return f;
        };
        if (arg == "--auto") o.autoPlay = true;
        else if (arg == "--huge-pages") o.hugePages = true;
        else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        else if (ReadOptionValue(argc, argv, i, arg, "--auto-interval", v))
            o.autoIntervalMs = static_cast<int64_t>(std::max<uint64_t>(1, unsignedValue(86400000)));
        else if (ReadOptionValue(argc, argv, i, arg, "--ballast", v)) o.ballastMiB = unsignedValue(1u << 20);
        else if (ReadOptionValue(argc, argv, i, arg, "--seed", v)) o.seed = unsignedValue(UINT64_MAX);
        else if (ReadOptionValue(argc, argv, i, arg, "--plant", v)) o.plants.push_back(static_cast<uint32_t>(unsignedValue(UINT32_MAX)));
        else if (ReadOptionValue(argc, argv, i, arg, "--plant-copies", v)) o.plantCopies = std::max<uint64_t>(1, unsignedValue(1u << 24));
        else if (ReadOptionValue(argc, argv, i, arg, "--ballast-pieces", v)) o.ballastPieces = std::max<uint64_t>(1, unsignedValue(1u << 20));
        else if (ReadOptionValue(argc, argv, i, arg, "--gold", v)) o.gold = unsignedValue(UINT32_MAX);
        else if (ReadOptionValue(argc, argv, i, arg, "--hp", v)) o.hp = unsignedValue(UINT16_MAX);
        else if (ReadOptionValue(argc, argv, i, arg, "--ammo", v)) o.ammo = unsignedValue(UINT8_MAX);
        else if (ReadOptionValue(argc, argv, i, arg, "--speed", v)) o.speed = numberValue();
        else if (ReadOptionValue(argc, argv, i, arg, "--score", v)) o.score = numberValue();
        else BadUsage("unknown or incomplete option '" + arg + "'");
    }
    if (!o.plants.empty()) {
        const uint64_t bytes = o.ballastMiB << 20;
        if (bytes == 0) BadUsage("--plant needs --ballast");
        if (o.plants.size() * o.plantCopies * 16 > bytes) BadUsage("too many plants for the ballast");
    }
    return o;
}

std::string AddressText(uint64_t address) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%08" PRIX64, address);
    return buffer;
}

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);

    // Under Yama a modifier is rarely this game's parent; let any process of the user
    // read and write it. Without Yama the call fails, and nothing is needed.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

    PrintLine("pid " + std::to_string(getpid()));

    Game game;
    if (options.gold) game.gold = static_cast<uint32_t>(*options.gold);
    if (options.hp) game.hp = static_cast<uint16_t>(*options.hp);
    if (options.ammo) game.ammo = static_cast<uint8_t>(*options.ammo);
    if (options.speed) game.speed = static_cast<float>(*options.speed);
    if (options.score) game.score = *options.score;

    Ballast ballast(static_cast<size_t>(options.ballastMiB << 20), options.hugePages);
    if (!ballast.Ok()) {
        std::fprintf(stderr, "zarn-demo-game: cannot allocate %" PRIu64 " MiB of ballast\n", options.ballastMiB);
        return 1;
    }
    ballast.Fill(options.seed);
    std::vector<size_t> planted;
    if (!options.plants.empty()) {
        planted = Plant(ballast, options.plants, options.plantCopies);
        // The list of planted values would be one more place that holds them.
        explicit_bzero(options.plants.data(), options.plants.size() * sizeof(uint32_t));
    }

    ballast.Split(options.ballastPieces);

    PrintLine(ValuesLine(game));
    if (!options.plants.empty()) {
        std::string line = "planted " + std::to_string(planted.size());
        for (const size_t offset : planted)
            line += " " + AddressText(reinterpret_cast<uintptr_t>(ballast.Data()) + offset);
        PrintLine(line);
    }

    // A change made by play is shown a moment later, as a game's screen shows it; a value
    // that a modifier locks is back in place by then.
    const auto interval = std::chrono::milliseconds(options.autoIntervalMs);
    const auto settle = std::chrono::milliseconds(std::min<int64_t>(500, options.autoIntervalMs / 2));
    auto nextTurn = Clock::now() + interval;
    bool showPending = false;
    Clock::time_point showAt{};
    bool inputOpen = true;
    std::string input;

    for (;;) {
        const auto now = Clock::now();
        if (showPending && now >= showAt) {
            PrintLine(ValuesLine(game));
            showPending = false;
        }
        if (options.autoPlay && now >= nextTurn) {
            AutoTurn(game);
            showPending = true;
            showAt = now + settle;
            nextTurn += interval;
            if (nextTurn <= now) nextTurn = now + interval;
        }

        int timeoutMs = -1;
        if (options.autoPlay) {
            auto wake = nextTurn;
            if (showPending) wake = std::min(wake, showAt);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<int64_t>(wait + 1, 0, 60000));
        }
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, inputOpen ? 1 : 0, timeoutMs);
        if (ready < 0 && errno != EINTR) return 1;
        if (ready <= 0 || !inputOpen) continue;

        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            inputOpen = false;
            if (!input.empty() && RunCommand(game, input) == Outcome::Quit) return 0;
            input.clear();
            if (!options.autoPlay) return 0;
            continue;
        }
        input.append(buffer, static_cast<size_t>(got));
        size_t newline;
        while ((newline = input.find('\n')) != std::string::npos) {
            const std::string line = input.substr(0, newline);
            input.erase(0, newline + 1);
            if (RunCommand(game, line) == Outcome::Quit) return 0;
        }
    }
}
