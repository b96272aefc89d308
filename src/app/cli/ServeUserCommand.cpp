#include "app/cli/ServeUserCommand.h"

#include "app/cli/CommandSet.h"
#include "serve/FrontUsers.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace tessival::cli {

namespace {

struct UserArguments {
    std::string name;
    std::string file;
    std::string types;
    serve::UserLimits limits;
};

// The file's lines with `line` in place of the user's own, or after the others.
std::string WithLine(const std::string& text, const std::string& name, const std::string& line)
{
    std::istringstream lines(text);
    std::string out;
    std::string each;
    bool replaced = false;
    while (std::getline(lines, each)) {
        if (each.starts_with(name + ':')) {
            if (!std::exchange(replaced, true))
                out += line + '\n';
            continue;
        }
        out += each + '\n';
    }
    if (!replaced)
        out += line + '\n';
    return out;
}

int AddUser(CliSession& session, UserArguments arguments)
{
    if (arguments.name.empty() || arguments.name.find_first_of("-: \t") != std::string::npos)
        return Fail(session, "a user name is needed, without \"-\", \":\" or spaces");
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        return Fail(session, "give the password on the first line of standard input");
    std::stringstream split(arguments.types);
    for (std::string type; std::getline(split, type, ',');)
        if (!type.empty())
            arguments.limits.types.push_back(type);
    const std::string line =
        serve::UserLine(arguments.name, serve::HashUserPassword(password), arguments.limits);
    if (arguments.file.empty()) {
        session.out << line << '\n';
        return kExitOk;
    }
    std::string text;
    if (std::ifstream in(arguments.file, std::ios::binary); in) {
        std::ostringstream read;
        read << in.rdbuf();
        text = read.str();
    }
    // Written beside and moved over, so a reader never sees half a file; owner only.
    const std::string temporary = arguments.file + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << WithLine(text, arguments.name, line);
        if (!out.flush())
            return Fail(session, "cannot write " + temporary);
    }
    std::error_code error;
    std::filesystem::permissions(
        temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    std::filesystem::rename(temporary, arguments.file, error);
    if (error)
        return Fail(session, "cannot write " + arguments.file + ": " + error.message());
    session.out << "serve-user: " << arguments.name << " written to " << arguments.file << '\n';
    return kExitOk;
}

} // namespace

void DefineServeUserCommand(CommandSet& commands)
{
    CLI::App& group = commands.Group(commands.Root(), "serve-user",
                                     "front users of serve's users file (serve.users-file)");
    auto arguments = std::make_shared<UserArguments>();
    CLI::App& add = commands.Command(
        group, "add",
        "a users-file line for USER, its password (the first line of standard input) hashed: "
        "printed, or written into --file in place of USER's line",
        StateUse::None, [arguments](CliSession& s) { return AddUser(s, *arguments); });
    add.add_option("USER", arguments->name, "the user name clients log in with")->required();
    add.add_option("--file", arguments->file, "the users file to write the line into");
    add.add_option("--requests-per-minute", arguments->limits.requestsPerMinute,
                   "requests a minute, across the cluster with serve.cluster (0: no limit)");
    add.add_option("--connections", arguments->limits.connections,
                   "client connections open at once (0: no limit)");
    add.add_option("--bytes-per-month", arguments->limits.bytesPerMonth,
                   "bytes relayed in a calendar month (0: no limit)");
    add.add_option("--types", arguments->types, "upstream types the user may go through: T,...");
}

} // namespace tessival::cli
