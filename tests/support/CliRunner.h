#pragma once

#include "core/AppState.h"
#include "core/SettingsFile.h"
#include "support/RunProgram.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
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

// As RunCli, with Ctrl-C sent once `ready` holds (polled): a run interrupted at a known point.
inline CliResult RunCliInterruptedWhen(const std::filesystem::path& home,
                                       std::vector<std::string> words,
                                       const std::function<bool()>& ready)
{
    words.insert(words.begin(), {TESSIVAL_CLI, "--home", home.string()});
    return RunProgram(words, std::chrono::seconds(60), std::nullopt, ready);
}

// Turns "Verify end to end" off in `home`, so `check` runs the probes alone.
inline void UseProbesOnly(const std::filesystem::path& home)
{
    const CliResult set = RunCli(home, {"options", "set", "check.end-to-end", "off"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
}

// What the program left in the settings file of `home`.
inline std::unique_ptr<AppState> SavedState(const std::filesystem::path& home)
{
    auto state = std::make_unique<AppState>();
    EXPECT_EQ(LoadSettings(home / kSettingsFileName, *state), SettingsLoadResult::Whole);
    return state;
}

} // namespace tessival::test
