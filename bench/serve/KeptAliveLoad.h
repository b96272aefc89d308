#pragma once

// Clients of a proxy for the serving benchmark: each on its own kept-alive connection, asking
// for one page again and again, every request's time kept.

#include <cstdint>
#include <string>
#include <vector>

namespace tessival::bench {

struct LoadFigures {
    double seconds = 0;
    std::uint64_t ok = 0;
    std::uint64_t failed = 0;
    double medianMs = 0;
    double p99Ms = 0;
    double Rate() const { return seconds > 0 ? ok / seconds : 0; }
};

bool SendAll(int fd, const std::string& bytes);

// Reads one answer from a kept-alive connection: its head and the body its Content-Length
// gives. False when the connection ended or the answer cannot be framed.
bool ReadAnswer(int fd, std::string& pending, std::string& answer, bool& closes);

// The figures of a run from its requests' times.
LoadFigures Figures(std::vector<double> latenciesMs, double seconds, std::uint64_t failed);

// `clients` threads, each sending requests one after another on its own kept-alive
// connection (opened again only when the proxy closes it), for `seconds`. `latenciesMs`, when
// given, gets every request's time too.
LoadFigures LoadKeptAlive(std::uint16_t proxyPort, const std::string& request,
                          const std::string& body, int clients, double seconds,
                          std::vector<double>* latenciesMs = nullptr);

} // namespace tessival::bench
