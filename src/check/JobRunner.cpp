/*
 * Runs a job's items in one of two ways. When `spec.start` is set, one thread drives an event loop
 * and each item occupies a slot until its context reports Done. Otherwise each worker thread pulls
 * item numbers from a shared cursor under the lock and calls `spec.work`. In both cases the
 * monitor is told one ThreadFinished per slot or worker, and the caller waits in ShowModal before
 * joining.
 */
#include "check/JobRunner.h"

#include "check/JobMonitor.h"
#include "engine/CurlMulti.h"
#include "engine/EventLoop.h"
#include "engine/OpenFiles.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace tessival {

// Only records the slot as finished; LoopRun::Reap later destroys the item and frees the slot, so
// an item may call this from inside its own callbacks.
void JobContext::Done()
{
    finished_.push_back(threadIndex);
}

namespace {

using Clock = std::chrono::steady_clock;

// How often Stop is looked for, and how often batched results are written, at most.
constexpr auto kStopPoll = std::chrono::milliseconds(50);
// The flush check runs once per loop pass, after RunOnce, so the actual spacing can exceed this.
constexpr auto kFlushEvery = std::chrono::milliseconds(200);

// Each slot owns one JobContext and holds at most one live item; `free_` is a stack of idle slots,
// `finished_` lists slots that reported Done, and `inFlight_` counts occupied slots.
class LoopRun final {
public:
    LoopRun(JobMonitor& monitor, const JobSpec& spec, std::uint64_t slots)
        : monitor_(monitor)
        , spec_(spec)
        , curl_(loop_)
    {
        // Items keep a reference to their slot's context, so `contexts_` is filled once here and
        // never resized afterwards.
        contexts_.reserve(slots);
        for (std::uint64_t i = 0; i < slots; ++i)
            contexts_.emplace_back(monitor, lock_, loop_, curl_, static_cast<int>(i), finished_);
        items_.resize(slots);
        free_.reserve(slots);
        // Pushed in descending order so `back()` hands out low slots first: with 3 slots `free_`
        // is {2,1,0} and slot 0 is used first.
        for (std::uint64_t i = slots; i-- > 0;)
            free_.push_back(static_cast<int>(i));
    }

    // RunLoop starts no thread unless both are valid.
    bool Ready() const { return loop_.Valid() && curl_.Valid(); }

    void Run(std::uint64_t limitNote)
    {
        while (!monitor_.IsReady())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A nonzero note means the open-files limit cut the slot count below what was wanted.
        if (limitNote)
            monitor_.AddInfoLine("At most " + std::to_string(contexts_.size()) +
                                 " at once: the open-files limit (" + std::to_string(limitNote) +
                                 ") allows no more");
        auto lastFlush = Clock::now();
        for (;;) {
            if (monitor_.IsStopRequested()) {
                Abandon();
                break;
            }
            StartItems();
            // The job ends only when every item has been started and every started item has been
            // reaped.
            if (inFlight_ == 0 && cursor_ == spec_.itemCount)
                break;
            // Waiting at most kStopPoll bounds how late a Stop request is noticed.
            loop_.RunOnce(kStopPoll);
            Reap();
            if (spec_.flush && Clock::now() - lastFlush >= kFlushEvery) {
                spec_.flush();
                lastFlush = Clock::now();
            }
        }
        // Writes the last batch even when less than kFlushEvery has passed.
        if (spec_.flush)
            spec_.flush();
        // RunJob gave the monitor `slots` as the thread count, so every slot is reported finished
        // here at once.
        for (std::size_t i = 0; i < contexts_.size(); ++i)
            monitor_.ThreadFinished();
    }

private:
    void StartItems()
    {
        // An item may end while it starts (a refused connect), freeing its slot at once.
        while (cursor_ < spec_.itemCount && !monitor_.IsStopRequested()) {
            // A previous start may already have ended and freed its slot.
            Reap();
            if (free_.empty())
                break;
            const int slot = free_.back();
            free_.pop_back();
            // Counted before start so that an item ending during start balances the decrement done
            // in Reap.
            ++inFlight_;
            const std::uint64_t item = cursor_++;
            JobContext& context = contexts_[static_cast<std::size_t>(slot)];
            items_[static_cast<std::size_t>(slot)] = spec_.start(item, context);
            // A null item may or may not have already called Done; the search avoids pushing its
            // slot twice, which would free it twice.
            if (!items_[static_cast<std::size_t>(slot)] &&
                std::find(finished_.begin(), finished_.end(), slot) == finished_.end())
                context.Done();
        }
        Reap();
    }

    void Reap()
    {
        // Destroying the item here, outside its callbacks, is what lets an item call Done while
        // still running.
        while (!finished_.empty()) {
            const int slot = finished_.back();
            finished_.pop_back();
            items_[static_cast<std::size_t>(slot)].reset();
            free_.push_back(slot);
            --inFlight_;
        }
    }

    void Abandon()
    {
        Reap();
        for (auto& item : items_) {
            if (!item)
                continue;
            // Live items are told to keep their partial results before being destroyed.
            item->KeepPartial();
            item.reset();
        }
        // Drops anything pushed while the items were torn down, so nothing is reaped afterwards.
        finished_.clear();
    }

    JobMonitor& monitor_;
    // Held by reference: the spec must outlive the run.
    const JobSpec& spec_;
    EventLoop loop_;
    // Declared after `loop_`, so it is built from a constructed loop and destroyed before it.
    CurlMulti curl_;
    std::mutex lock_;
    std::vector<JobContext> contexts_;
    // Declared after `curl_` and `contexts_`, so items are destroyed first while the curl multi
    // and their contexts still exist.
    std::vector<std::unique_ptr<JobItem>> items_; // by slot
    std::vector<int> free_;
    std::vector<int> finished_;
    std::uint64_t cursor_ = 0;
    std::uint64_t inFlight_ = 0;
};

// Blocking work: a thread per slot takes the next item from the cursor under the lock.
void ThreadWorker(const JobSpec& spec, JobMonitor& monitor, std::mutex& lock, std::uint64_t& cursor,
                  EventLoop& loop, CurlMulti& curl, int slot)
{
    while (!monitor.IsReady())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The context needs a finished list; nothing in this function reads it.
    std::vector<int> finished;
    JobContext context(monitor, lock, loop, curl, slot, finished);
    while (!monitor.IsStopRequested()) {
        std::uint64_t item = 0;
        {
            const std::lock_guard guard(lock);
            // Checked under the lock so that no two workers take the same item or run past
            // itemCount.
            if (cursor == spec.itemCount)
                break;
            item = cursor++;
        }
        // Runs outside the lock; only the cursor step is serialized.
        spec.work(item, context);
    }
    monitor.ThreadFinished();
}

void RunThreads(JobMonitor& monitor, const JobSpec& spec, std::uint64_t workers)
{
    // The blocking work has no loop to wait on; the context still names one.
    EventLoop loop;
    CurlMulti curl(loop);
    std::mutex lock;
    std::uint64_t cursor = 0;
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::uint64_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(ThreadWorker, std::cref(spec), std::ref(monitor), std::ref(lock),
                                 std::ref(cursor), std::ref(loop), std::ref(curl),
                                 static_cast<int>(i));
        } catch (const std::system_error&) {
            // The system would not give us another thread: the ones not started still owe
            // their ThreadFinished, or the monitor would never close.
            for (std::uint64_t missing = i; missing < workers; ++missing)
                monitor.ThreadFinished();
            break;
        }
    }
    monitor.ShowModal();
    for (std::thread& thread : threads)
        thread.join();
}

void RunLoop(JobMonitor& monitor, const JobSpec& spec, std::uint64_t slots, std::uint64_t limitNote)
{
    LoopRun run(monitor, spec, slots);
    std::thread loopThread;
    if (run.Ready()) {
        try {
            // Captures `run` by reference; the join below keeps it alive until the thread ends.
            loopThread = std::thread([&] { run.Run(limitNote); });
        } catch (const std::system_error&) {
        }
    }
    // Without a loop thread, every slot is reported finished so the monitor can close.
    if (!loopThread.joinable()) {
        for (std::uint64_t i = 0; i < slots; ++i)
            monitor.ThreadFinished();
    }
    monitor.ShowModal();
    if (loopThread.joinable())
        loopThread.join();
}

} // namespace

bool RunJob(JobMonitor& monitor, const JobSpec& spec)
{
    if (spec.itemCount == 0)
        return false;
    // Example: 500 items and 2000 configured threads give wanted = min(500, 2000, cap).
    const std::uint64_t cap = spec.start ? kMaxJobSlots : kMaxJobWorkers;
    const std::uint64_t wanted = std::min<std::uint64_t>({spec.itemCount, spec.threads, cap});
    if (wanted == 0)
        return false;
    const std::uint64_t limit = RaiseOpenFilesLimit();
    const std::uint64_t slots =
        spec.start ? std::min(wanted, ItemsTheOpenFilesLimitAllows(spec.descriptorsPerItem))
                   : wanted;
    monitor.SetTitle(spec.title);
    monitor.SetThreadCount(static_cast<int>(slots));
    monitor.SetRange(0, spec.rangeHigh);
    // Fails before any thread exists, so the monitor is never shown.
    if (spec.prepare && !spec.prepare())
        return false;
    if (spec.start)
        RunLoop(monitor, spec, slots, slots < wanted ? limit : 0);
    else
        RunThreads(monitor, spec, slots);
    return true;
}

} // namespace tessival
