#pragma once

#include <cstdint>
#include <string>

namespace tessival::bench {

struct LoadFigures {
    double seconds = 0;
    std::uint64_t ok = 0;
    std::uint64_t failed = 0;
    double medianMs = 0;
    double Rate() const { return seconds > 0 ? ok / seconds : 0; }
};

// `clients` threads, each sending `request` again and again on its own kept-alive connection
// to 127.0.0.1:`port` (opened again only when closed), for `seconds`; an answer counts when it
// is a 200 holding `body`.
LoadFigures LoadKeptAlive(std::uint16_t port, const std::string& request, const std::string& body,
                          int clients, double seconds);

} // namespace tessival::bench
