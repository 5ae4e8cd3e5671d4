// The window's drawing shared among a few threads: each takes slices of
// rows of the regions to draw and fills them from the same draw lists.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ui/toolkit/processors.hpp"
#include "ui/toolkit/raster/drawing_pool.hpp"

namespace ui::toolkit::raster {

namespace {

// A region smaller than this is drawn on the calling thread: waking the
// others costs more than they would save.
constexpr long long SHARED_FROM_PIXELS = 256LL * 256LL;
// Slices per thread, so one that drew a light slice takes another; each
// slice walks every draw command again, so not many more.
constexpr int SLICES_PER_THREAD = 3;
constexpr int MIN_SLICE_ROWS = 32;
// A tall narrow region (the column of tick boxes beside a scrolled table)
// holds few pixels and many small shaded triangles: it is shared in slices
// of this many rows at least, whatever its pixels.
constexpr int TALL_SLICE_ROWS = 256;

// A draw command with a callback may do anything; only the calling thread
// runs those.
bool has_callbacks(const ImDrawData& data) {
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        if (list == nullptr) continue;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState) return true;
        }
    }
    return false;
}

}  // namespace

unsigned default_raster_threads() {
    return std::clamp(usable_processors(), 1U, MAX_RASTER_THREADS);
}

// Workers wait for a round; in it every thread, the caller too, takes
// slices by number until none is left, and the caller waits for the last.
struct Rasteriser::Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<std::thread> workers;
    std::uint64_t round = 0;
    bool stopping = false;
    unsigned busy = 0;

    // The round's work, read by the workers only while it runs.
    const ImDrawData* data = nullptr;
    const AlphaTexture* texture = nullptr;
    Canvas* canvas = nullptr;
    std::uint32_t background = 0;
    // A round that moves pixels: the slices are then of columns, each
    // moved through every rectangle of the move in its order.
    const CanvasMove* move = nullptr;
    // A round of other work: `job_count` parts by number, in place of slices.
    const std::function<void(std::size_t)>* job = nullptr;
    std::size_t job_count = 0;
    std::vector<PixelRect> slices;
    std::atomic<std::size_t> next{0};
    // The first failure of a worker in this round (running out of memory
    // for its scratch), carried to the caller: thrown on the worker it
    // would end the process.
    std::exception_ptr worker_failed;

    void take_slices() {
        if (job != nullptr) {
            for (std::size_t i = next.fetch_add(1); i < job_count; i = next.fetch_add(1)) (*job)(i);
            return;
        }
        for (std::size_t i = next.fetch_add(1); i < slices.size(); i = next.fetch_add(1)) {
            if (move != nullptr) {
                for (const PixelRect& r : move->rects) {
                    const PixelRect piece = r.cut_to({slices[i].x0, r.y0, slices[i].x1, r.y1});
                    move_pixels(*canvas, piece, move->dy);
                }
                continue;
            }
            canvas->clear(background, slices[i]);
            rasterise(*data, *texture, *canvas, slices[i]);
        }
    }

    // Runs the round set up in `slices` on every thread, the caller's too,
    // which first does `meanwhile` (when given) while the others start.
    void run_round(const std::function<void()>* meanwhile = nullptr) {
        {
            const std::lock_guard lock(mutex);
            next = 0;
            busy = static_cast<unsigned>(workers.size());
            worker_failed = nullptr;
            ++round;
        }
        wake.notify_all();
        // The others draw into the caller's canvas from the caller's draw
        // lists: whatever the caller's own part throws, it leaves only once
        // they are done with them.
        std::exception_ptr failed;
        try {
            if (meanwhile != nullptr) (*meanwhile)();
            take_slices();
        } catch (...) {
            failed = std::current_exception();
        }
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return busy == 0; });
            if (!failed) failed = std::exchange(worker_failed, nullptr);
        }
        if (failed) std::rethrow_exception(failed);
    }

    void work() {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || round != seen; });
            if (stopping) return;
            seen = round;
            lock.unlock();
            std::exception_ptr failed;
            try {
                take_slices();
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed && !worker_failed) worker_failed = std::move(failed);
            if (--busy == 0) done.notify_one();
        }
    }
};

Rasteriser::Rasteriser(unsigned threads) : pool_(std::make_unique<Pool>()) {
    // Room first: a thread started must be joined, never left to a throw.
    pool_->workers.reserve(threads);
    for (unsigned i = 1; i < threads; ++i) {
        try {
            pool_->workers.emplace_back([pool = pool_.get()] { pool->work(); });
        } catch (const std::system_error&) {
            break;  // the system has no more threads to give: fewer draw
        }
    }
}

Rasteriser::~Rasteriser() {
    {
        const std::lock_guard lock(pool_->mutex);
        pool_->stopping = true;
    }
    pool_->wake.notify_all();
    for (std::thread& t : pool_->workers) t.join();
}

unsigned Rasteriser::threads() const { return static_cast<unsigned>(pool_->workers.size()) + 1; }

void Rasteriser::draw(const ImDrawData& data, const AlphaTexture& texture, std::uint32_t background, Canvas& canvas,
                      std::span<const PixelRect> regions) {
    draw(data, texture, background, canvas, regions, {});
}

void Rasteriser::draw(const ImDrawData& data, const AlphaTexture& texture, std::uint32_t background, Canvas& canvas,
                      std::span<const PixelRect> regions, const std::function<void()>& meanwhile) {
    Pool& pool = *pool_;
    const bool shared = !pool.workers.empty() && !has_callbacks(data);
    pool.slices.clear();
    const int parts = static_cast<int>(threads()) * SLICES_PER_THREAD;
    for (const PixelRect& region : regions) {
        const PixelRect r = region.cut_to(canvas.whole());
        if (r.empty()) continue;
        const long long pixels = r.area();
        if (!shared || pixels < SHARED_FROM_PIXELS) {
            canvas.clear(background, r);
            rasterise(data, texture, canvas, r);
            continue;
        }
        // Each slice walks every command again: a narrow region is shared
        // in fewer, so that a slice always holds a fair share of pixels or
        // of rows.
        const int rows = r.y1 - r.y0;
        const long long share = std::max<long long>(pixels / SHARED_FROM_PIXELS, rows / TALL_SLICE_ROWS);
        const int n = std::clamp(static_cast<int>(std::min<long long>(rows / MIN_SLICE_ROWS, share)), 1, parts);
        for (int b = 0; b < n; ++b) {
            pool.slices.push_back(PixelRect{r.x0, r.y0 + rows * b / n, r.x1, r.y0 + rows * (b + 1) / n});
        }
    }
    if (pool.slices.empty()) {
        if (meanwhile) meanwhile();
        return;
    }
    {
        const std::lock_guard lock(pool.mutex);
        pool.data = &data;
        pool.texture = &texture;
        pool.canvas = &canvas;
        pool.background = background;
        pool.move = nullptr;
        pool.job = nullptr;
    }
    pool.run_round(meanwhile ? &meanwhile : nullptr);
}

void Rasteriser::move(Canvas& canvas, const CanvasMove& move) {
    if (move.empty()) return;
    Pool& pool = *pool_;
    long long pixels = 0;
    int x0 = canvas.width;
    int x1 = 0;
    for (const PixelRect& region : move.rects) {
        const PixelRect r = region.cut_to(canvas.whole());
        if (r.empty()) continue;
        pixels += r.area();
        x0 = std::min(x0, r.x0);
        x1 = std::max(x1, r.x1);
    }
    if (pool.workers.empty() || pixels < SHARED_FROM_PIXELS) {
        move_pixels(canvas, move);
        return;
    }
    // Slices of columns: no two threads touch the same pixel, and each reads
    // a row of its slice before it writes over it.
    pool.slices.clear();
    const int n = static_cast<int>(threads());
    for (int b = 0; b < n; ++b) {
        const PixelRect slice{x0 + (x1 - x0) * b / n, 0, x0 + (x1 - x0) * (b + 1) / n, canvas.height};
        if (!slice.empty()) pool.slices.push_back(slice);
    }
    {
        const std::lock_guard lock(pool.mutex);
        pool.canvas = &canvas;
        pool.move = &move;
        pool.job = nullptr;
    }
    pool.run_round();
}

void Rasteriser::each(std::size_t count, const std::function<void(std::size_t)>& part) {
    Pool& pool = *pool_;
    if (pool.workers.empty() || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) part(i);
        return;
    }
    {
        const std::lock_guard lock(pool.mutex);
        pool.job = &part;
        pool.job_count = count;
    }
    // The part is the caller's: no later round may find it, also when this
    // one failed.
    struct Forget {
        Pool& pool;
        ~Forget() {
            const std::lock_guard lock(pool.mutex);
            pool.job = nullptr;
        }
    } forget{pool};
    pool.run_round();
}

}  // namespace ui::toolkit::raster
