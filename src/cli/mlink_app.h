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
// The same with the session's timers and waits on `clock` (a test's virtual
// clock): the links the command line names are made on it too.
int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Clock& clock);
int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err, Link& link,
             Clock& clock);

}  // namespace mlink
