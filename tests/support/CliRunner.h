#pragma once

#include "support/RunProgram.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessival::test {

using CliResult = ProgramResult;

// Runs the built tessival-cli with its home folder `home` and the words given. TESSIVAL_CLI is
// defined by the build for the test targets that run it (tessival_test_uses_cli).
inline CliResult RunCli(const std::filesystem::path& home, std::vector<std::string> words,
                        std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt)
{
    words.insert(words.begin(), {TESSIVAL_CLI, "--home", home.string()});
    return RunProgram(words, std::chrono::seconds(60), interruptAfter);
}

} // namespace tessival::test
