#pragma once

#include <iosfwd>

namespace mlink {

// The whole mlink command line, runnable in-process by tests.
// Returns the exit status: 0 done, 1 the operation did not succeed, 2 usage.
int runMlink(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace mlink
