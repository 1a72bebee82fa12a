// zarn-bench: times the search engine on a stand-in game holding a large ballast of
// pseudo-random memory, side by side with the plain read of the same memory (the limit
// every scan is bounded by). Prints one table: time, MB/s, results and the peak resident
// memory the scanning process gained during each scenario. The game's memory is on
// ordinary 4 KiB pages, as games get it (--huge-pages for huge pages).
//
//   zarn-bench [--ballast MIB] [--repeat N] [--threads N] [--huge-pages] [--pointers-only]
//              [--first-scans-only] [--sse2 | --avx2]
//   zarn-bench --bare-copy PID [--threads N]
//   zarn-bench --tessel-save FOLDER
//
// The first scans are also shown as a ratio to the bare copy: the game's writable memory
// copied with process_vm_readv in the pieces and on the threads of a first scan, with
// nothing compared. Each first scan runs in turn with a bare copy, and its ratios (wall
// time and CPU time) are the medians of the pairs'. --first-scans-only runs these rows
// alone. --bare-copy does only the copy, of PID's memory, as a whole process: timed in
// turn with a whole `zarn-cli -p PID -c "type dword; search 123456789"`, it gives the same
// ratio for whole processes. --sse2, --avx2: the scans use those loops even where the
// processor has wider ones.
//
// --tessel-save times Tessel's save of a 3 GiB sparse file with one edited byte in FOLDER
// (a reflink filesystem clones it, others copy its data only) and prints the file's
// allocated size before and after.
//
// The pointer scan rows run on zarn-heap-game with as many linked heap objects of 1 KiB
// as fill the ballast size (a million for 1 GiB).

#include "memory/PointerScanner.h"
#include "memory/uProcessStream.h"
#include "platform/ProcessMemory.h"
#include "platform/Processors.h"
#include "search/CandidateReader.h"
#include "search/FileStream.h"
#include "search/PagedFileStream.h"
#include "search/ScanKernels.h"
#include "search/ScanPieces.h"
#include "session/GameTable.h"
#include "settings/IniFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The count planted here must stay above the cap of 1,000,000 used for the narrowing row or equal
// to it, or that row starts with fewer candidates than its name says.
constexpr uint32_t kCommonValue = 77777;      // planted a million times
constexpr uint32_t kCommonCopies = 1000000;
constexpr uint64_t kGrowCells = 20000000;     // dwords that grow in the unknown-value hunt
// Lies above 0x10808080, so "+" keeps this cell too, and differs from the 0x117F7F7F in the other
// grown cells, so a search by value can single it out.
constexpr uint32_t kGrownPlant = 0x117F7F70;  // the one among them the hunt narrows to

struct Options {
    int ballastMiB = 1024;
    int repeat = 3;
    int threads = 0;
    bool hugePages = false;
    bool pointersOnly = false;
    bool firstScansOnly = false;
    const TScanKernels* kernels = nullptr;  // the scans' vector loops (null: the best)
    pid_t bareCopyPid = 0;
};

int ThreadsFor(int threads)
{
    return threads > 0 ? threads : platform::UsableProcessors();
}

// What a first scan reads, in its pieces and on as many threads, each piece in one call,
// with nothing compared: the floor of every first scan. Returns the bytes copied.
uint64_t BareCopy(pid_t pid, const TSearchRgns& regions, int threads)
{
    const uint64_t pieceBytes = DefaultSearchBufferSize;
    const std::vector<TScanPiece> pieces = SplitScanPieces(regions, pieceBytes, 4, 1);
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> copied{0};
    auto work = [&] {
        std::vector<uint8_t> buf(MaxPieceRead(pieceBytes, 4, 1));
        uint64_t got = 0;
        for (size_t i; (i = next++) < pieces.size();)
            if (platform::ReadProcessMemory(pid, pieces[i].start, buf.data(), pieces[i].readLen) > 0) got += pieces[i].readLen;
        copied += got;
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < ThreadsFor(threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    return copied;
}

// Returns the folder of the running program with its trailing slash. If the link can't be read,
// the path is empty, find_last_of gives npos, npos + 1 wraps to 0 and the result is an empty
// string, so the games are then looked for in the working directory.
std::string SelfFolder()
{
    char buf[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.find_last_of('/') + 1);
}

// A stand-in game of the build's program folder, started with its arguments over pipes and
// killed at the end.
class GameProcess {
public:
    // Connects the child's standard input and output to two pipes and replaces the child with the
    // program. The parent keeps one end of each: FIn for writing, FOut for reading the game's
    // lines.
    GameProcess(const char* program, const std::vector<std::string>& args)
    {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) std::exit(1);
        const std::string exe = SelfFolder() + program;
        // The pointers refer to the strings in `exe` and `args`, which stay alive until execv has
        // run. The list has to end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::execv(exe.c_str(), argv.data());
            // Reached only when execv failed. _exit leaves without running the exit handlers or
            // flushing the stdio buffers the child copied from the bench.
            std::perror(exe.c_str());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The write end stays open as long as the object lives, so the game sees no end of file on
        // its standard input.
        FIn = in[1];
        FOut = ::fdopen(out[0], "r");
    }
    // Waiting after the kill reaps the child, so its memory is gone before the next scenario
    // starts and no zombie is left.
    ~GameProcess()
    {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        ::close(FIn);
        // Also closes the descriptor that fdopen took over, so it needs no close of its own.
        std::fclose(FOut);
    }
    // A copy would kill the same process and close the same descriptors a second time.
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;
    [[nodiscard]] pid_t Pid() const { return FPid; }

protected:
    FILE* FOut = nullptr;  // the game's standard output

private:
    pid_t FPid = -1;
    int FIn = -1;
};

// Builds the command line before any Game object exists, so that the base class constructor can
// take it.
std::vector<std::string> DemoGameArgs(int ballastMiB, bool hugePages, int ballastPieces)
{
    std::vector<std::string> args{"--ballast", std::to_string(ballastMiB), "--plant", std::to_string(kCommonValue),
                                  "--plant-copies", std::to_string(kCommonCopies), "--gold", "1234567", "--speed", "1.5",
                                  "--ballast-pieces", std::to_string(ballastPieces)};
    if (hugePages) args.emplace_back("--huge-pages");
    return args;
}

// The demo game, started with its ballast.
class Game : public GameProcess {
public:
    Game(int ballastMiB, bool hugePages, int ballastPieces = 1)
        : GameProcess("zarn-demo-game", DemoGameArgs(ballastMiB, hugePages, ballastPieces))
    {
        // Wait until the ballast is in place: the game prints "planted" after it. The first
        // and the last planted address bound the inside of the ballast.
        char line[1 << 16];
        // The "planted" line lists a great many addresses and can be far longer than the buffer,
        // so fgets may hand it over in several pieces.
        while (std::fgets(line, sizeof line, FOut))
            if (std::strncmp(line, "planted", 7) == 0) break;
        std::string piece = line;
        // The first address follows the second space of the line.
        const size_t firstAt = piece.find(' ', piece.find(' ') + 1);
        FBallastStart = std::strtoull(piece.c_str() + firstAt + 1, nullptr, 16);
        // Reads on to the newline, keeping just the last 32 characters of the earlier text in
        // front of each new piece. An address cut in two by the buffer's end is thus joined again:
        // 16 hexadecimal digits with "0x" take 18 characters.
        std::string tail = piece;
        while (!tail.empty() && tail.back() != '\n' && std::fgets(line, sizeof line, FOut)) tail = tail.substr(tail.size() > 32 ? tail.size() - 32 : 0) + line;
        // The last address is where the last planted dword starts, so 4 is added to make the end
        // exclusive.
        FBallastEnd = std::strtoull(tail.c_str() + tail.find_last_of(' ') + 1, nullptr, 16) + 4;
    }
    // Inside the game's ballast: bytes the bench may change.
    [[nodiscard]] uint64_t BallastStart() const { return FBallastStart; }
    [[nodiscard]] uint64_t BallastEnd() const { return FBallastEnd; }

private:
    uint64_t FBallastStart = 0;
    uint64_t FBallastEnd = 0;
};

// The heap game with its linked objects; the address of its gold from its first line.
class HeapGame : public GameProcess {
public:
    // Reads the first line and takes the hexadecimal number after " at " as the gold's address.
    // Without that text the address is 0; without a line the bench ends.
    explicit HeapGame(uint64_t objects) : GameProcess("zarn-heap-game", {"--objects", std::to_string(objects)})
    {
        char line[256] = "";
        if (!std::fgets(line, sizeof line, FOut)) std::exit(1);
        const char* at = std::strstr(line, " at ");
        FGold = at ? std::strtoull(at + 4, nullptr, 16) : 0;
    }
    [[nodiscard]] uint64_t Gold() const { return FGold; }

private:
    uint64_t FGold = 0;
};

uint64_t RegionBytes(const TSearchRgns& regions)
{
    uint64_t bytes = 0;
    for (const TSearchRgn& r : regions) bytes += r.Size;
    return bytes;
}

// `field` is the start of a status line with its colon. For "VmRSS:   2048 kB", atoll skips the
// blanks, stops at the unit and gives 2048. A field that isn't found gives 0.
int64_t ResidentKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    return 0;
}

// Writing 5 makes Linux set the peak (VmHWM) back to the present resident size. The temporary
// stream is flushed and closed at the end of the statement, so the reset is done when the function
// returns.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Row {
    std::string name;
    double seconds;
    uint64_t bytes;
    uint64_t results;
    double peakMiB;
    double ratio = 0;  // to the bare copy, for first scans
    double cpuSeconds = 0;
    double cpuRatio = 0;
};

double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs `body` `repeat` times after `setup` and keeps the fastest run.
Row Measure(const std::string& name, int repeat, const std::function<void()>& setup,
            const std::function<std::pair<uint64_t, uint64_t>()>& body)
{
    Row row{name, 1e9, 0, 0, 0};
    for (int i = 0; i < repeat; ++i) {
        setup();
        const int64_t rest = ResidentKiB("VmRSS:");
        ResetPeakResident();
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const auto [bytes, results] = body();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        const double peak = static_cast<double>(ResidentKiB("VmHWM:") - rest) / 1024.0;
        if (s < row.seconds) row = {name, s, bytes, results, std::max(peak, 0.0), 0, cpu, 0};
    }
    return row;
}

// What a narrowing pass cannot do without on one thread: reading the candidates' bytes,
// with nothing compared or stored. Its time against the narrowing row is the engine's own.
std::pair<uint64_t, uint64_t> ReadCandidatesAlone(TStream& stream, const TSearchResults& results)
{
    TCandidateReader reader;
    std::vector<uint64_t> addresses;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> got;
    const auto len = static_cast<size_t>(results.DataSize());
    uint64_t read = 0;
    for (size_t b = 0; b < results.BlockCount(); ++b) {
        results.ReadBlock(b, addresses, nullptr);
        bytes.resize(addresses.size() * len);
        got.resize(addresses.size());
        reader.Read(stream, addresses.data(), addresses.size(), len, bytes.data(), got.data());
        for (const int64_t g : got) read += g == static_cast<int64_t>(len) ? 1 : 0;
    }
    return {read * len, read};
}

// A child of the bench holding two regions of 4 MiB of noise; on command it makes the
// second one inaccessible ('n'), readable again ('r') or unmaps it ('u').
class FreeingChild {
public:
    static constexpr size_t kRegion = size_t{4} << 20;
    FreeingChild()
    {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) std::exit(1);
        FPid = ::fork();
        if (FPid == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            Serve(toChild[0], fromChild[1]);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        FIn = toChild[1];
        FOut = fromChild[0];
        if (::read(FOut, &FBase, sizeof FBase) != static_cast<ssize_t>(sizeof FBase)) std::exit(1);
    }
    ~FreeingChild()
    {
        End();
        ::close(FIn);
        ::close(FOut);
    }
    // The game ends (and is gone: reaped).
    void End()
    {
        if (FPid <= 0) return;
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
    FreeingChild(const FreeingChild&) = delete;
    FreeingChild& operator=(const FreeingChild&) = delete;
    [[nodiscard]] pid_t Pid() const { return FPid; }
    // The two regions, a page apart so that they are two mappings.
    [[nodiscard]] TSearchRgns Regions() const
    {
        return {{FBase, kRegion}, {FBase + kRegion + 4096, kRegion}};
    }
    void Do(char command)
    {
        char ack = 0;
        if (::write(FIn, &command, 1) != 1 || ::read(FOut, &ack, 1) != 1) std::exit(1);
    }

private:
    static void Serve(int in, int out)
    {
        const size_t span = 2 * kRegion + 4096;
        auto* base = static_cast<uint8_t*>(::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED) ::_exit(1);
        ::mprotect(base + kRegion, 4096, PROT_NONE);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < span; i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            if (i < kRegion || i >= kRegion + 4096) std::memcpy(base + i, &x, 8);
        }
        const auto address = reinterpret_cast<uint64_t>(base);
        if (::write(out, &address, sizeof address) != static_cast<ssize_t>(sizeof address)) ::_exit(1);
        uint8_t* second = base + kRegion + 4096;
        char command = 0;
        while (::read(in, &command, 1) == 1) {
            if (command == 'n') ::mprotect(second, kRegion, PROT_NONE);
            if (command == 'r') ::mprotect(second, kRegion, PROT_READ | PROT_WRITE);
            if (command == 'u') ::munmap(second, kRegion);
            if (::write(out, &command, 1) != 1) break;
        }
    }

    pid_t FPid = -1;
    int FIn = -1;
    int FOut = -1;
    uint64_t FBase = 0;
};

// Narrowing 8 million byte candidates ("?", then "=" against the snapshot) while they
// can be read, after the game made one of the two regions inaccessible or freed it, and
// after the game ended.
// Runs first, while the bench is small, since the child starts as a copy of it.
std::vector<Row> FreedMemoryRows(int repeat, int threads)
{
    FreeingChild child;
    TProcessStream stream;
    stream.SetProcessID(child.Pid());
    const std::string snapPath = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                                 "/zarn-bench-freed-" + std::to_string(::getpid()) + ".sav";
    std::vector<Row> rows;
    {
        TFileStream file(snapPath, TFileMode::fmCreate);
        stream.SaveSnapshot(file, MEM_COMMIT);
        auto saved = std::make_shared<TProcessSavedStream>(file);
        TStreamSearcher searcher(&stream);
        searcher.SetDataType(vtByte);
        searcher.SetMaxResults(0);
        searcher.SetThreads(threads);
        searcher.SetRegions(child.Regions());
        searcher.SearchSaved(std::static_pointer_cast<TStream>(saved), "=");
        const uint64_t candidates = searcher.Count();
        // Every pass starts from the 8 million, brought back by undo.
        auto again = [&] {
            if (searcher.UndoKind() == TUndoKind::Narrowing) searcher.Undo();
        };
        auto narrow = [&] {
            searcher.Search("=");
            return std::make_pair(candidates, static_cast<uint64_t>(searcher.Count()));
        };
        rows.push_back(Measure("narrowing 8M byte candidates, all readable", repeat, again, narrow));
        child.Do('n');
        rows.push_back(Measure("the same, half of them made inaccessible", repeat, again, narrow));
        child.Do('r');
        child.Do('u');
        rows.push_back(Measure("the same, half of them freed", repeat, again, narrow));
        child.End();
        rows.push_back(Measure("the same, the game ended", repeat, again, narrow));
    }
    std::remove(snapPath.c_str());
    return rows;
}

int TesselSave(const std::string& folder)
{
    const std::string path = folder + "/zarn-bench-tessel.sav";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, 3LL << 30) != 0 || ::pwrite(fd, "save", 4, 0) != 4) {
        std::perror(path.c_str());
        return 1;
    }
    ::close(fd);
    const auto allocated = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return static_cast<double>(st.st_blocks) * 512 / 1024;
    };
    const double before = allocated();
    TPagedFileStream stream;
    stream.LoadFromFile(path);
    stream.SetPosition(0x12345678);
    stream.Write("\x5A", 1);
    std::string error;
    platform::TCopyReport report;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = stream.TakeSave()->WriteTo(path, &error, {}, &report);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("| Tessel save, 3 GiB sparse, 1 byte edited | %s | %.1f ms | source %s | %s | %llu bytes written | "
                "allocated %.0f KiB before, %.0f KiB after |\n",
                ok ? "ok" : error.c_str(), s * 1000, stream.SourceKind(), report.Cloned ? "reflink clone" : "data copy",
                static_cast<unsigned long long>(report.BytesWritten), before, allocated());
    ::unlink(path.c_str());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (argc == 3 && std::string(argv[1]) == "--tessel-save") return TesselSave(argv[2]);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ballast" && i + 1 < argc) o.ballastMiB = std::atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc) o.repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--threads" && i + 1 < argc) o.threads = std::atoi(argv[++i]);
        else if (a == "--huge-pages") o.hugePages = true;
        else if (a == "--pointers-only") o.pointersOnly = true;
        else if (a == "--first-scans-only") o.firstScansOnly = true;
        else if (a == "--bare-copy" && i + 1 < argc) o.bareCopyPid = std::atoi(argv[++i]);
        else if (a == "--sse2") o.kernels = ScanKernelsFor(TSimdLevel::Sse2);
        else if (a == "--avx2") o.kernels = ScanKernelsFor(TSimdLevel::Avx2);
        else {
            std::fprintf(stderr, "usage: zarn-bench [--ballast MIB] [--repeat N] [--threads N] [--huge-pages] [--pointers-only]\n"
                                 "                  [--first-scans-only] [--sse2 | --avx2]\n"
                                 "       zarn-bench --bare-copy PID [--threads N]\n"
                                 "       zarn-bench --tessel-save FOLDER\n");
            return 2;
        }
    }
    if (o.bareCopyPid > 0) {
        TProcessStream target;
        target.SetProcessID(o.bareCopyPid);
        std::printf("copied %llu bytes\n", static_cast<unsigned long long>(BareCopy(o.bareCopyPid, target.WritableRegions(), o.threads)));
        return 0;
    }
    const std::vector<Row> freedRows =
        o.pointersOnly || o.firstScansOnly ? std::vector<Row>{} : FreedMemoryRows(o.repeat, o.threads);
    std::vector<Row> pointerRows;
    uint64_t heapWritable = 0;
    if (!o.firstScansOnly) {
        const uint64_t objects = static_cast<uint64_t>(o.ballastMiB) * 1024;
        std::fprintf(stderr, "starting zarn-heap-game with %llu linked heap objects of 1 KiB ...\n",
                     static_cast<unsigned long long>(objects));
        const HeapGame heap(objects);
        TProcessStream stream;
        stream.SetProcessID(heap.Pid());
        const TSearchRgns regions = stream.WritableRegions();
        heapWritable = RegionBytes(regions);
        TModuleMap modules;
        modules.Load(heap.Pid());
        std::vector<TPointerPath> paths;
        for (const int depth : {4, 7}) {
            pointerRows.push_back(Measure("pointer scan, depth " + std::to_string(depth) + ", offset 1000 (paths)", o.repeat,
                                          [&] { paths.clear(); }, [&] {
                                              TPointerScanner scanner;
                                              scanner.Options.Target = heap.Gold();
                                              scanner.Options.MaxDepth = depth;
                                              scanner.Options.Threads = o.threads;
                                              scanner.Scan(stream, regions, modules);
                                              paths = scanner.TakePaths();
                                              return std::make_pair(heapWritable, static_cast<uint64_t>(paths.size()));
                                          }));
        }
        std::vector<TPointerPath> kept;
        pointerRows.push_back(Measure("pointer rescan of those paths", o.repeat, [&] { kept = paths; }, [&] {
            KeepPathsTo(kept, heap.Gold(), modules, stream, 8);
            return std::make_pair(uint64_t{0}, static_cast<uint64_t>(kept.size()));
        }));
    }
    const auto printRows = [](const std::vector<Row>& table) {
        std::printf("| %-52s | %9s | %9s | %9s | %13s | %11s | %11s |\n", "scenario", "time (ms)", "MB/s", "results",
                    "peak RSS +MiB", "/ bare copy", "CPU / copy");
        std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(11, '-').c_str(),
                    std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(15, '-').c_str(),
                    std::string(13, '-').c_str(), std::string(13, '-').c_str());
        for (const Row& r : table) {
            char ratio[32] = "", cpuRatio[32] = "";
            if (r.ratio > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", r.ratio);
            if (r.cpuRatio > 0) std::snprintf(cpuRatio, sizeof cpuRatio, "%.2fx", r.cpuRatio);
            std::printf("| %-52s | %9.1f | %9.0f | %9llu | %13.1f | %11s | %11s |\n", r.name.c_str(), r.seconds * 1000,
                        static_cast<double>(r.bytes) / 1e6 / r.seconds, static_cast<unsigned long long>(r.results),
                        r.peakMiB, ratio, cpuRatio);
        }
    };
    if (o.pointersOnly) {
        std::printf("zarn-bench: pointer scan of zarn-heap-game, %.0f MiB writable memory, best of %d\n\n",
                    static_cast<double>(heapWritable) / 1048576.0, o.repeat);
        printRows(pointerRows);
        return 0;
    }

    std::fprintf(stderr, "starting zarn-demo-game with %d MiB of ballast on %s pages ...\n", o.ballastMiB,
                 o.hugePages ? "huge" : "4 KiB");
    Game game(o.ballastMiB, o.hugePages);

    TProcessStream stream;
    stream.SetProcessID(game.Pid());
    const TSearchRgns regions = stream.WritableRegions();
    const uint64_t writable = RegionBytes(regions);

    TStreamSearcher searcher(&stream);
    searcher.SetDataType(vtDWord);
    searcher.SetMaxResults(0);  // the programs' default: no limit
    searcher.SetThreads(o.threads);
    searcher.SetScanKernels(o.kernels);
    // `said`: the first ten counts are said as found, as the window shows them.
    auto firstScan = [&](TValueType type, std::string text, bool said = false) {
        return [&, type, text, said]() {
            if (said)
                searcher.SetOnFound([](TStreamSearcher& s, uint64_t, const uint8_t*, int) { return s.Count() + 1 < 10; });
            else searcher.SetOnFound(nullptr);
            searcher.SetDataType(type);
            searcher.Reset();
            searcher.SetRegions(regions);
            searcher.Search(text);
            return std::make_pair(writable, static_cast<uint64_t>(searcher.Count()));
        };
    };
    auto nothing = [] {};
    // Frees the previous results so that the peak counts only what the scenario adds.
    auto fresh = [&] { searcher.Reset(); };
    std::vector<Row> rows;

    rows.push_back(Measure("plain read of the same memory, one thread", o.repeat, nothing, [&] {
        std::vector<uint8_t> buf(1 << 20);
        uint64_t got = 0;
        for (const TSearchRgn& r : regions)
            for (uint64_t off = 0; off < r.Size; off += buf.size()) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), r.Size - off));
                const ssize_t k = platform::ReadProcessMemory(game.Pid(), r.Address + off, buf.data(), n);
                if (k <= 0) break;
                got += static_cast<uint64_t>(k);
            }
        return std::make_pair(got, uint64_t{0});
    }));
    // Each first scan runs in turn with a bare copy, and its ratio is the median of the
    // pairs', so that a machine whose speed drifts still gives a fair ratio.
    auto bareCopy = [&] { return std::make_pair(BareCopy(game.Pid(), regions, o.threads), uint64_t{0}); };
    Row bare = Measure("bare copy: process_vm_readv, the pieces and threads of a scan", 1, nothing, bareCopy);
    const size_t bareAt = rows.size();
    rows.push_back(bare);
    auto paired = [&](const std::string& name, TValueType type, const std::string& text, bool said = false) {
        std::vector<double> ratios, cpuRatios;
        Row best{name, 1e9, 0, 0, 0};
        for (int i = 0; i < std::max(o.repeat, 3); ++i) {
            const Row copy = Measure(bare.name, 1, nothing, bareCopy);
            if (copy.seconds < rows[bareAt].seconds) rows[bareAt] = copy;
            const Row scan = Measure(name, 1, fresh, firstScan(type, text, said));
            if (scan.seconds < best.seconds) best = scan;
            ratios.push_back(scan.seconds / copy.seconds);
            cpuRatios.push_back(scan.cpuSeconds / copy.cpuSeconds);
        }
        std::sort(ratios.begin(), ratios.end());
        std::sort(cpuRatios.begin(), cpuRatios.end());
        best.ratio = ratios[ratios.size() / 2];
        best.cpuRatio = cpuRatios[cpuRatios.size() / 2];
        rows.push_back(best);
    };
    paired("byte 30 first scan (dense results)", vtByte, "30");
    paired("  the same, its first counts said, as in the window", vtByte, "30", true);
    paired("word 100 first scan", vtWord, "100");
    paired("dword exact first scan (few results)", vtDWord, "1234567");
    paired("dword first scan, common value", vtDWord, std::to_string(kCommonValue));
    paired("single 1.5 first scan", vtSingle, "1.5");
    paired("double 1.5 first scan", vtDouble, "1.5");
    paired("byte pattern \"12 34 56 78\" first scan", vtByte, "12 34 56 78");
    paired("dword pattern \"1234567 0\" first scan", vtDWord, "1234567 0");
    searcher.SetOnFound(nullptr);
    if (o.firstScansOnly) {
        std::printf("zarn-bench: first scans, %d MiB ballast on %s pages, %.0f MiB writable memory, %d threads, %s, best of %d\n\n",
                    o.ballastMiB, o.hugePages ? "huge" : "4 KiB", static_cast<double>(writable) / 1048576.0,
                    ThreadsFor(o.threads), (o.kernels ? *o.kernels : BestScanKernels()).Name, std::max(o.repeat, 3));
        printRows(rows);
        return 0;
    }
    rows.push_back(Measure("narrowing 1 million dword candidates", o.repeat,
                           [&] {
                               searcher.SetDataType(vtDWord);
                               searcher.Reset();
                               searcher.SetMaxResults(1000000);
                               searcher.SetRegions(regions);
                               searcher.Search(std::to_string(kCommonValue));
                               searcher.SetMaxResults(0);
                           },
                           [&] {
                               const uint64_t candidates = searcher.Count();
                               searcher.Search(std::to_string(kCommonValue));
                               return std::make_pair(candidates * 4, static_cast<uint64_t>(searcher.Count()));
                           }));
    rows.push_back(Measure("  its reads alone on one thread (the floor)", o.repeat, nothing,
                           [&] { return ReadCandidatesAlone(stream, searcher.Results()); }));

    const std::string snapPath = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                                 "/zarn-bench-" + std::to_string(::getpid()) + ".sav";
    {
        TFileStream file(snapPath, TFileMode::fmCreate);
        uint64_t saved = 0;
        rows.push_back(Measure("snapshot save", o.repeat, fresh, [&] {
            uint32_t count = 0;
            stream.SaveSnapshot(file, MEM_COMMIT, &count, &saved);
            return std::make_pair(saved, uint64_t{count});
        }));
        rows.push_back(Measure("snapshot pass with \"+\"", o.repeat, fresh, [&] {
            auto savedStream = std::make_shared<TProcessSavedStream>(file);
            searcher.SetDataType(vtDWord);
            searcher.Reset();
            searcher.SetRegions(savedStream->SearchRegions());
            searcher.SearchSaved(std::static_pointer_cast<TStream>(savedStream), "+");
            return std::make_pair(saved, static_cast<uint64_t>(searcher.Count()));
        }));

        // The unknown-value hunt on a big game: "?" saves a snapshot, 20 million dwords
        // grow, "+" must keep every one of them; a value then narrows to the one planted.
        // Each grown dword (0x10808080 -> 0x117F7F7F) is followed by three bytes that fall
        // (0x80 -> 0x7F), so that no dword overlapping it grows: "+" finds exactly the cells.
        // These rows change the ballast, so they come last.
        const uint64_t cellSpan = game.BallastEnd() - game.BallastStart();
        auto cellAddress = [&](uint64_t k) {
            return (game.BallastStart() + 7 + static_cast<uint64_t>((static_cast<unsigned __int128>(k) * (cellSpan - 16)) / kGrowCells)) & ~uint64_t{7};
        };
        auto writeCells = [&](bool grown) {
            std::vector<uint8_t> buf(1 << 20);
            uint64_t k = 0;
            const uint64_t base = game.BallastStart() & ~uint64_t{7};
            for (uint64_t at = base; at < game.BallastEnd() && k < kGrowCells; at += buf.size()) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), game.BallastEnd() - at));
                if (platform::ReadProcessMemory(game.Pid(), at, buf.data(), n) != static_cast<ssize_t>(n)) break;
                for (; k < kGrowCells && cellAddress(k) + 8 <= at + n; ++k) {
                    uint8_t* c = buf.data() + (cellAddress(k) - at);
                    const uint8_t low = grown ? 0x7F : 0x80;
                    c[0] = c[1] = c[2] = c[4] = c[5] = c[6] = low;
                    c[3] = grown ? 0x11 : 0x10;
                    if (grown && k == kGrowCells / 2) std::memcpy(c, &kGrownPlant, 4);
                }
                platform::WriteProcessMemory(game.Pid(), at, buf.data(), n);
            }
        };
        std::shared_ptr<TProcessSavedStream> huntSaved;
        auto huntSetup = [&] {
            searcher.Reset();
            huntSaved.reset();
            writeCells(false);
            uint32_t count = 0;
            stream.SaveSnapshot(file, MEM_COMMIT, &count, &saved);
            writeCells(true);
            huntSaved = std::make_shared<TProcessSavedStream>(file);
        };
        auto grownPass = [&] {
            searcher.SetDataType(vtDWord);
            searcher.Reset();
            searcher.SetRegions(huntSaved->SearchRegions());
            searcher.SearchSaved(std::static_pointer_cast<TStream>(huntSaved), "+");
            return std::make_pair(saved, static_cast<uint64_t>(searcher.Count()));
        };
        rows.push_back(Measure("\"+\" after 20 million dwords grew", o.repeat, huntSetup, grownPass));
        if (searcher.Count() != kGrowCells)
            std::fprintf(stderr, "zarn-bench: \"+\" kept %u of %llu grown dwords\n", searcher.Count(),
                         static_cast<unsigned long long>(kGrowCells));
        // Each narrowing starts from the 20 million, brought back by undo after the first.
        auto undoOrHunt = [&] {
            if (searcher.UndoKind() == TUndoKind::Narrowing) {
                searcher.Undo();
                return;
            }
            if (searcher.Count() == kGrowCells) return;
            huntSetup();
            grownPass();
        };
        rows.push_back(Measure("narrowing 20 million candidates by value", o.repeat, undoOrHunt, [&] {
            const uint64_t candidates = searcher.Count();
            searcher.Search(std::to_string(kGrownPlant));
            return std::make_pair(candidates * 4, static_cast<uint64_t>(searcher.Count()));
        }));
        if (searcher.Count() != 1 || searcher.Results().Address(0) != cellAddress(kGrowCells / 2))
            std::fprintf(stderr, "zarn-bench: the narrowing did not find the planted dword alone\n");
        rows.push_back(Measure("undo of that narrowing", o.repeat,
                               [&] {
                                   if (searcher.Count() != 1) searcher.Search(std::to_string(kGrownPlant));
                               },
                               [&] {
                                   searcher.Undo();
                                   return std::make_pair(uint64_t{0}, static_cast<uint64_t>(searcher.Count()));
                               }));
        searcher.Reset();
    }
    std::remove(snapPath.c_str());

    // A table file of 16,000 rows, loaded and saved as the window does at every process
    // or task change (results = rows).
    const std::string tablePath = snapPath + ".gam";
    {
        std::ofstream out(tablePath, std::ios::binary);
        out << "[Variable]\r\n";
        for (int n = 1; n <= 16000; ++n)
            out << "Offset" << n << "=" << std::hex << 0x400000 + n * 4 << std::dec << "\r\nVar" << n << "=v" << n
                << "\r\nValue" << n << "=" << n << "\r\nDataType" << n << "=\xCB\xAB\xD7\xD6\r\nLocked" << n << "=\r\n";
    }
    const uint64_t tableBytes = [&] {
        std::ifstream in(tablePath, std::ios::binary | std::ios::ate);
        return static_cast<uint64_t>(in.tellg());
    }();
    TGameTable table;
    rows.push_back(Measure("table file load, 16,000 rows", o.repeat, nothing, [&] {
        TIniFile file(tablePath);
        LoadGameTable(file, table);
        return std::make_pair(tableBytes, static_cast<uint64_t>(table.Count()));
    }));
    rows.push_back(Measure("table file save, 16,000 rows", o.repeat, nothing, [&] {
        TIniFile file(tablePath);
        SaveGameTable(file, table, false);
        return std::make_pair(tableBytes, static_cast<uint64_t>(table.Count()));
    }));
    std::remove(tablePath.c_str());

    // The same first scan and lock pass through /proc/PID/mem, as where the memory helper
    // hands out the descriptor, beside process_vm_readv and process_vm_writev: in this
    // game, and in one whose memory lies in thousands of mappings, as a game's does.
    auto compareAccess = [&](const Game& target, const std::string& what) {
        const pid_t pid = target.Pid();
        TProcessStream direct, through;
        direct.SetProcessID(pid);
        const std::string memPath = "/proc/" + std::to_string(pid) + "/mem";
        through.AttachDescriptor(pid, platform::TMemoryDescriptor(::open(memPath.c_str(), O_RDWR | O_CLOEXEC)));
        const TSearchRgns gameRegions = direct.WritableRegions();
        const uint64_t gameWritable = RegionBytes(gameRegions);
        // These scans show their best time as a ratio to the best bare copy of this game.
        const Row copy = Measure("bare copy" + what, o.repeat, nothing, [&] {
            return std::make_pair(BareCopy(pid, gameRegions, o.threads), uint64_t{0});
        });
        rows.push_back(copy);
        for (TProcessStream* s : {&direct, &through}) {
            TStreamSearcher scanner(s);
            scanner.SetMaxResults(4194304);
            scanner.SetThreads(o.threads);
            scanner.SetScanKernels(o.kernels);
            scanner.SetDataType(vtDWord);
            const std::string name = "first scan" + what + (s == &direct ? ", process_vm_readv" : ", /proc/PID/mem descriptor");
            rows.push_back(Measure(name, o.repeat, [&] { scanner.Reset(); }, [&] {
                scanner.Reset();
                scanner.SetRegions(gameRegions);
                scanner.Search("1234567");
                return std::make_pair(gameWritable, static_cast<uint64_t>(scanner.Count()));
            }));
            rows.back().ratio = rows.back().seconds / copy.seconds;
        }
        // 100 locked double words in the game's ballast.
        TGameTable locks;
        for (uint64_t i = 0; i < 100; ++i) {
            TTableRow row;
            row.SetAddress(target.BallastStart() + i * 8);
            row.SetType(vtDWord);
            row.Value = "1234";
            row.SetLocked(true);
            locks.Rows.push_back(row);
        }
        for (TProcessStream* s : {&direct, &through}) {
            const std::string name = "lock pass, 100 rows" + what + (s == &direct ? ", process_vm_writev" : ", descriptor");
            rows.push_back(Measure(name, o.repeat, nothing, [&] {
                locks.ApplyLocks(*s);
                return std::make_pair(uint64_t{400}, uint64_t{100});
            }));
        }
    };
    compareAccess(game, "");
    {
        constexpr int kPieces = 2000;
        std::fprintf(stderr, "starting zarn-demo-game with %d MiB of ballast in %d mappings ...\n", o.ballastMiB / 4,
                     2 * kPieces);
        const Game mapped(o.ballastMiB / 4, o.hugePages, kPieces);
        compareAccess(mapped, ", 4,000 mappings");
    }

    std::printf("zarn-bench: %d MiB ballast on %s pages, %.0f MiB writable memory, %d threads, best of %d\n\n",
                o.ballastMiB, o.hugePages ? "huge" : "4 KiB",
                static_cast<double>(writable) / 1048576.0, ThreadsFor(o.threads), o.repeat);
    rows.insert(rows.end(), freedRows.begin(), freedRows.end());
    rows.insert(rows.end(), pointerRows.begin(), pointerRows.end());
    printRows(rows);
    return 0;
}
