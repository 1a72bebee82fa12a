// zarn-heap-game: a stand-in game that keeps its gold on the heap, behind a chain of
// pointers from a global: gRoot -> Root (+18) -> World (+120) -> Player (+30) = gold.
// A random amount of heap is taken first, so every address changes between runs while
// the chain's offsets stay. Built 64-bit and 32-bit; the fields sit at the same offsets
// in both.

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace {

struct Player {
    char pad[0x30];
    volatile uint32_t gold;
};
struct World {
    char pad[0x120];
    Player* volatile player;
};
struct Root {
    char pad[0x18];
    World* volatile world;
};
static_assert(offsetof(Root, world) == 0x18 && offsetof(World, player) == 0x120 && offsetof(Player, gold) == 0x30,
              "the chain's offsets are the same in 32-bit and 64-bit builds");

// The linked objects of --objects: a next pointer, a pointer to another object, and data.
struct Object {
    Object* next;
    Object* other;
    uint32_t data[1];
};

Root* volatile gRoot;  // .bss: the fixed start of the chain
Object* gObjects[64];  // .bss: a few entries into the object graph

const char* const kUsage =
    "usage: zarn-heap-game [--gold N] [--objects N] [--object-size BYTES]\n"
    "  --objects N       that many linked heap objects of --object-size bytes (1024) each\n"
    "commands on standard input: gold=N gold+N move drop show quit; answers\n"
    "  gold=N at ADDRESS   (gold=none once the chain was dropped)\n";

std::mt19937_64 gRandom;

void Show()
{
    Player* const player = gRoot->world ? gRoot->world->player : nullptr;
    if (!player) std::printf("gold=none\n");
    else std::printf("gold=%" PRIu32 " at %" PRIXPTR "\n", player->gold, reinterpret_cast<uintptr_t>(player) + 0x30);
    std::fflush(stdout);
}

// Heap nobody points at, so that the chain lands elsewhere at every start.
void Litter(int most)
{
    const int pieces = static_cast<int>(gRandom() % static_cast<uint64_t>(most)) + 1;
    for (int i = 0; i < pieces; ++i) {
        void* piece = std::malloc(16 + gRandom() % 4096);
        std::memset(piece, 0, 16);
    }
}

template <typename T>
T* Make()
{
    T* object = static_cast<T*>(std::calloc(1, sizeof(T)));
    Litter(16);
    return object;
}

void MakeObjects(uint64_t count, size_t size)
{
    size = std::max(size, sizeof(Object));
    std::vector<Object*> objects(count);
    for (uint64_t i = 0; i < count; ++i) {
        objects[i] = static_cast<Object*>(std::malloc(size));
        // Small numbers, as game data mostly is: no pointers among them.
        for (size_t w = 0; w < (size - offsetof(Object, data)) / 4; ++w) objects[i]->data[w] = static_cast<uint32_t>(w);
    }
    for (uint64_t i = 0; i < count; ++i) {
        objects[i]->next = objects[(i + 1) % count];
        objects[i]->other = objects[gRandom() % count];
    }
    for (Object*& entry : gObjects) entry = objects[gRandom() % count];
}

}  // namespace

int main(int argc, char** argv)
{
    // The tests read this game's memory from their own process.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    gRandom.seed((static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(std::random_device{}()));
    uint32_t gold = 100;
    uint64_t objects = 0;
    size_t objectSize = 1024;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--gold" && i + 1 < argc) gold = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--objects" && i + 1 < argc) objects = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--object-size" && i + 1 < argc) objectSize = std::strtoull(argv[++i], nullptr, 10);
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    Litter(2000);
    if (objects) MakeObjects(objects / 2, objectSize);
    gRoot = Make<Root>();
    gRoot->world = Make<World>();
    gRoot->world->player = Make<Player>();
    gRoot->world->player->gold = gold;
    if (objects) MakeObjects(objects - objects / 2, objectSize);
    Show();

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string command(line);
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r' || command.back() == ' '))
            command.pop_back();
        World* const world = gRoot->world;
        Player* const player = world ? world->player : nullptr;
        if (command == "quit") break;
        if (command == "drop" && world) {
            // The world goes away; the root no longer points at it.
            gRoot->world = nullptr;
            std::memset(world, 0xEE, sizeof *world);
            std::free(world);
        } else if (command == "move" && player) {
            // The player moves to another place on the heap, as objects of games do.
            Player* const moved = Make<Player>();
            moved->gold = player->gold;
            world->player = moved;
            std::free(player);
        } else if (command.rfind("gold=", 0) == 0 && player) {
            player->gold = static_cast<uint32_t>(std::strtoul(command.c_str() + 5, nullptr, 10));
        } else if (command.rfind("gold+", 0) == 0 && player) {
            player->gold = player->gold + static_cast<uint32_t>(std::strtoul(command.c_str() + 5, nullptr, 10));
        } else if (command != "show") {
            std::printf("unknown command: %s\n", command.c_str());
        }
        Show();
    }
    return 0;
}
