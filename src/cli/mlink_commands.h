#pragma once

#include <ostream>
#include <string>

#include "cli/cli_session.h"

namespace mlink {

// Each command runs after the start-up search, adds its results to
// session.result (for --json) or prints them after the log lines, and returns
// the exit status.
int runDetect(CliSession& session, bool opened);
int runTransact(CliSession& session, bool opened, char type, char index, char parameter,
                char channel, std::uint8_t value, std::ostream& out);
int runDiscover(CliSession& session, std::ostream& out);
int runSniff(CliSession& session, int seconds);
int runRaw(CliSession& session, const std::string& frame);
int runNamesList(CliSession& session, std::ostream& out);
int runNamesSet(CliSession& session, const std::string& address, const std::string& name);

}  // namespace mlink
