#include "search/PieceRunner.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

void RunPieces(size_t count, int threads, const std::function<void(size_t, std::vector<uint8_t>&, TPieceResult&)>& work,
               const std::function<bool(size_t, TPieceResult&)>& consume)
{
    if (threads < 2 || count < 2) {
        std::vector<uint8_t> scratch;
        for (size_t i = 0; i < count; ++i) {
            TPieceResult result;
            work(i, scratch, result);
            if (!consume(i, result)) return;
        }
        return;
    }

    struct Slot {
        bool ready = false;
        TPieceResult result;
        std::exception_ptr error;
    };
    const size_t window = static_cast<size_t>(threads) * 4;
    const size_t batch = static_cast<size_t>(threads) * 2;  // within the window, or none would come
    std::vector<Slot> slots(count);
    std::mutex mutex;
    // Workers wait for room in the window, the caller for the piece it consumes next; each
    // is woken only for what it waits for.
    std::condition_variable room, ready;
    size_t next = 0;
    size_t consumed = 0;
    size_t awaited = 0;  // the piece the caller waits for
    bool cancel = false;

    auto worker = [&]() {
        std::vector<uint8_t> scratch;
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mutex);
                room.wait(lock, [&] { return cancel || next >= count || next < consumed + window; });
                if (cancel || next >= count) return;
                i = next++;
            }
            TPieceResult result;
            std::exception_ptr error;
            try {
                work(i, scratch, result);
            } catch (...) {
                error = std::current_exception();
            }
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex);
                slots[i].result = std::move(result);
                slots[i].error = error;
                slots[i].ready = true;
                // The caller is woken once a few pieces wait for it rather than for each, which
                // spares the two threads' switching; it then takes every piece that is ready.
                const size_t last = std::min(count, awaited + batch);
                wake = i >= awaited && i < last && slots[awaited].ready;
                if (wake && !slots[awaited].error)
                    for (size_t k = awaited; wake && k < last; ++k) wake = slots[k].ready;
            }
            if (wake) ready.notify_one();
        }
    };

    std::vector<std::thread> pool;
    // However the run ends, the workers are told to stop and are joined.
    struct Joiner {
        std::mutex& m;
        std::condition_variable& cv;
        bool& cancel;
        std::vector<std::thread>& pool;
        ~Joiner()
        {
            {
                std::lock_guard<std::mutex> lock(m);
                cancel = true;
            }
            cv.notify_all();
            for (std::thread& t : pool) t.join();
        }
    } joiner{mutex, room, cancel, pool};
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);

    for (size_t i = 0; i < count; ++i) {
        TPieceResult result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            awaited = i;
            ready.wait(lock, [&] { return slots[i].ready; });
            if (slots[i].error) std::rethrow_exception(slots[i].error);
            result = std::move(slots[i].result);
        }
        const bool goOn = consume(i, result);
        {
            std::lock_guard<std::mutex> lock(mutex);
            consumed = i + 1;
        }
        // One piece consumed makes room for one more.
        room.notify_one();
        if (!goOn) return;
    }
}
