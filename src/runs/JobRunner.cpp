#include "runs/JobRunner.h"

#include "engine/CurlMulti.h"
#include "engine/EventLoop.h"
#include "engine/OpenFiles.h"
#include "runs/JobMonitor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace tessival {

void JobContext::Done()
{
    finished_.push_back(threadIndex);
}

namespace {

using Clock = std::chrono::steady_clock;

// How often Stop is looked for, and how often batched results are written, at most.
constexpr auto kStopPoll = std::chrono::milliseconds(50);
constexpr auto kFlushEvery = std::chrono::milliseconds(200);

// One loop thread's share of a run: its slots (firstSlot on), its loop, its items in flight.
// The loops of a run take items from one cursor.
class LoopRun final {
public:
    LoopRun(JobMonitor& monitor, const JobSpec& spec, std::mutex& lock,
            std::atomic<std::uint64_t>& cursor, std::uint64_t firstSlot, std::uint64_t slots)
        : monitor_(monitor)
        , spec_(spec)
        , lock_(lock)
        , cursor_(cursor)
        , curl_(loop_)
    {
        contexts_.reserve(slots);
        for (std::uint64_t i = 0; i < slots; ++i)
            contexts_.emplace_back(monitor, lock_, loop_, curl_, static_cast<int>(firstSlot + i),
                                   finished_);
        items_.resize(slots);
        free_.reserve(slots);
        for (std::uint64_t i = slots; i-- > 0;)
            free_.push_back(static_cast<int>(i));
    }

    bool Ready() const { return loop_.Valid() && curl_.Valid(); }

    // `note`: an info line to give first, if any.
    void Run(const std::string& note)
    {
        while (!monitor_.IsReady())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!note.empty())
            monitor_.AddInfoLine(note);
        auto lastFlush = Clock::now();
        for (;;) {
            if (monitor_.IsStopRequested()) {
                Abandon();
                break;
            }
            StartItems();
            if (inFlight_ == 0 && cursor_.load() >= spec_.itemCount)
                break;
            loop_.RunOnce(kStopPoll);
            Reap();
            if (spec_.flush && Clock::now() - lastFlush >= kFlushEvery) {
                spec_.flush();
                lastFlush = Clock::now();
            }
        }
        if (spec_.flush)
            spec_.flush();
        for (std::size_t i = 0; i < contexts_.size(); ++i)
            monitor_.ThreadFinished();
    }

private:
    void StartItems()
    {
        // An item may end while it starts (a refused connect), freeing its slot at once.
        while (!monitor_.IsStopRequested()) {
            Reap();
            if (free_.empty())
                break;
            std::uint64_t item = 0;
            if (!NextItem(item))
                break;
            const int slot = free_.back();
            free_.pop_back();
            ++inFlight_;
            JobContext& context = contexts_[static_cast<std::size_t>(slot)];
            items_[static_cast<std::size_t>(slot)] = spec_.start(item, context);
            if (!items_[static_cast<std::size_t>(slot)] &&
                std::find(finished_.begin(), finished_.end(), context.threadIndex) ==
                    finished_.end())
                context.Done();
        }
        Reap();
    }

    bool NextItem(std::uint64_t& item)
    {
        if (cursor_.load() < spec_.itemCount) {
            item = cursor_.fetch_add(1);
            if (item < spec_.itemCount)
                return true;
        }
        return spec_.again && spec_.again(item);
    }

    void Reap()
    {
        while (!finished_.empty()) {
            const int slot = finished_.back() - contexts_.front().threadIndex;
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
            item->KeepPartial();
            item.reset();
        }
        finished_.clear();
    }

    JobMonitor& monitor_;
    const JobSpec& spec_;
    std::mutex& lock_;
    std::atomic<std::uint64_t>& cursor_;
    EventLoop loop_;
    CurlMulti curl_;
    std::vector<JobContext> contexts_;
    std::vector<std::unique_ptr<JobItem>> items_; // by slot, counted from this loop's first
    std::vector<int> free_;                       // the same
    std::vector<int> finished_;                   // the run's slot numbers
    std::uint64_t inFlight_ = 0;
};

// As many loops as there are cores, at most two: the kernel's TCP work is done on the thread
// that asks for it, and a loop thread of its own per core lets it use both.
std::uint64_t LoopCount(std::uint64_t slots)
{
    const std::uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::uint64_t>({2, cores, slots});
}

void RunLoops(JobMonitor& monitor, const JobSpec& spec, std::uint64_t slots,
              const std::string& note)
{
    std::mutex lock;
    std::atomic<std::uint64_t> cursor{0};
    const std::uint64_t loops = LoopCount(slots);
    std::vector<std::unique_ptr<LoopRun>> runs;
    std::vector<std::thread> threads;
    for (std::uint64_t i = 0; i < loops; ++i) {
        const std::uint64_t first = slots * i / loops;
        const std::uint64_t count = slots * (i + 1) / loops - first;
        runs.push_back(std::make_unique<LoopRun>(monitor, spec, lock, cursor, first, count));
        bool started = false;
        if (runs.back()->Ready()) {
            try {
                threads.emplace_back(
                    [&run = *runs.back(), line = i == 0 ? note : std::string()] { run.Run(line); });
                started = true;
            } catch (const std::system_error&) {
            }
        }
        // Slots that no loop serves still owe their end, or the monitor would never close.
        if (!started) {
            for (std::uint64_t slot = 0; slot < count; ++slot)
                monitor.ThreadFinished();
        }
    }
    monitor.ShowModal();
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

bool RunJob(JobMonitor& monitor, const JobSpec& spec)
{
    if (spec.itemCount == 0 || !spec.start)
        return false;
    const std::uint64_t wanted =
        std::min<std::uint64_t>({spec.itemCount, spec.threads, kMaxJobSlots});
    if (wanted == 0)
        return false;
    const std::uint64_t limit = RaiseOpenFilesLimit();
    const std::uint64_t slots =
        std::min(wanted, ItemsTheOpenFilesLimitAllows(spec.descriptorsPerItem));
    monitor.SetTitle(spec.title);
    monitor.SetKind(spec.kind, spec.stepsPerItem);
    monitor.SetThreadCount(static_cast<int>(slots));
    monitor.SetRange(0, spec.rangeHigh);
    if (spec.itemSeconds > 0)
        monitor.SetItemTimeBound(spec.itemSeconds);
    if (spec.prepare && !spec.prepare())
        return false;
    RunLoops(monitor, spec, slots,
             slots < wanted
                 ? "At most " + std::to_string(slots) + " at once: the open-files limit (" +
                       std::to_string(limit) + ") allows no more"
                 : std::string());
    return true;
}

} // namespace tessival
