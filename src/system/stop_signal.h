#pragma once

namespace mlink {

// A descriptor that turns readable when the process is asked to stop
// (SIGTERM from a service manager or a logout, SIGINT, SIGHUP): a program
// with an event loop watches it as it watches its other descriptors, and
// ends as it would when the user ends it, instead of dying with what waits
// unwritten. Made and the signals caught at the first call; -1 when it
// cannot be made (the signals then keep their default).
int stopSignalDescriptor();

// Takes what the signals wrote, so that the descriptor waits again.
void drainStopSignal();

}  // namespace mlink
