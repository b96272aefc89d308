#include "check/JobRunner.h"

#include "check/JobMonitor.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace tessival {

namespace {

void Worker(const JobSpec& spec, JobMonitor& monitor, std::mutex& lock, std::uint64_t& cursor,
            int threadIndex)
{
    while (!monitor.IsReady())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    JobContext context{monitor, lock, threadIndex};
    while (!monitor.IsStopRequested()) {
        std::uint64_t item = 0;
        {
            const std::lock_guard guard(lock);
            if (cursor == spec.itemCount)
                break;
            item = cursor++;
        }
        spec.work(item, context);
    }
    monitor.ThreadFinished();
}

} // namespace

bool RunJob(JobMonitor& monitor, const JobSpec& spec)
{
    if (spec.itemCount == 0)
        return false;
    const std::uint64_t workers =
        std::min<std::uint64_t>({spec.itemCount, spec.threads, kMaxJobWorkers});
    if (workers == 0)
        return false;
    monitor.SetTitle(spec.title);
    monitor.SetThreadCount(static_cast<int>(workers));
    monitor.SetRange(0, spec.rangeHigh);
    if (spec.prepare && !spec.prepare())
        return false;

    std::mutex lock;
    std::uint64_t cursor = 0;
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::uint64_t i = 0; i < workers; ++i) {
        try {
            threads.emplace_back(Worker, std::cref(spec), std::ref(monitor), std::ref(lock),
                                 std::ref(cursor), static_cast<int>(i));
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
    return true;
}

} // namespace tessival
