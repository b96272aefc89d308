#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessival::test {

struct ProgramResult {
    int exitCode = -1; // -1 when killed by a signal or at the timeout
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] found on PATH) with stdin closed and the environment of this process,
// and collects its output. `interruptAfter` sends it SIGINT (as Ctrl-C would) once that time has
// passed and `interruptWhen` (polled) holds, when either is given; a program still running at
// `timeout` is killed.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20),
                         std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt,
                         const std::function<bool()>& interruptWhen = {});

} // namespace tessival::test
