#pragma once

#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tessival::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs tessival-cli (TESSIVAL_CLI, set by the build) with the home folder `home` and the words
// given, and collects its exit code and both outputs. The shell's `timeout` bounds the run.
inline CliResult RunCli(const std::string& home, const std::vector<std::string>& words)
{
    const TempDir outputs;
    std::string command = "timeout 60 '" TESSIVAL_CLI "' --home '" + home + "'";
    for (const std::string& word : words) {
        std::string quoted;
        for (const char c : word)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " '" + quoted + "'";
    }
    command += " >'" + (outputs / "out").string() + "' 2>'" + (outputs / "err").string() + "'";
    const int status = std::system(command.c_str());
    CliResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = outputs.Read("out");
    result.err = outputs.Read("err");
    return result;
}

} // namespace tessival::test
