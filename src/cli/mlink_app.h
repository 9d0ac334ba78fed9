#pragma once

#include <iosfwd>

#include "link/clock.h"
#include "link/link.h"

namespace mlink {

// The whole mlink command line, runnable in-process by tests.
// Returns the exit status: 0 done, 1 the operation did not succeed, 2 usage.
int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// The same on a link that the caller made and keeps, such as a simulated bus
// that a test looks behind; the link options of the command line are not used.
int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link& link);
// The same with the clock of that link for the session's timers and waits, so
// that a simulated bus on a virtual clock runs minutes of a command at once.
int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link& link,
             Clock& clock);

}  // namespace mlink
