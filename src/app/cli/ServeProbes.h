#pragma once

// serve's own checks of its upstreams, off the serving thread: the suspects live traffic
// points at, the set-aside ones again and again, and, while none serves, the list's other
// entries. Each probe fetches the verify page as the check command would; what is written back
// is only what these probes found, and only when it changes what the list says.

#include "core/ProxyServer.h"
#include "serve/UpstreamPool.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tessival {
class CTessivalDoc;
}

namespace tessival::cli {

class ServeProbes final {
public:
    ServeProbes(const CTessivalDoc& doc, std::filesystem::path home, serve::UpstreamPool& pool);
    ~ServeProbes();
    ServeProbes(const ServeProbes&) = delete;
    ServeProbes& operator=(const ServeProbes&) = delete;

    // `index`: the upstream in the pool; nothing for an entry that joins the pool once it
    // passes.
    void Queue(std::optional<std::size_t> index, ProxyServer entry);
    // Starts probing what is queued unless a round still runs.
    void Start();
    bool Idle() const { return done_.load(); }
    // Probes what is queued or still running until `deadline`, then drops the rest.
    void Finish(std::chrono::steady_clock::time_point deadline);

private:
    struct Item {
        std::optional<std::size_t> index;
        ProxyServer entry;
    };
    void Run(std::vector<Item> items);
    void Join();

    const CTessivalDoc& doc_;
    std::filesystem::path home_;
    serve::UpstreamPool& pool_;
    std::atomic<bool> cut_{false};
    std::vector<Item> queued_;
    std::thread thread_;
    std::atomic<bool> done_{true};
    // What this session last wrote of an entry (the probe thread only).
    std::unordered_map<std::string, ProxyStatus> written_;
};

} // namespace tessival::cli
