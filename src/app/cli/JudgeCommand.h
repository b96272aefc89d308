#pragma once

namespace tessival::cli {

class CommandSet;

// judge [--listen ADDRESS:PORT]: serves a judge page until Ctrl-C or SIGTERM.
void DefineJudgeCommand(CommandSet& commands);

} // namespace tessival::cli
