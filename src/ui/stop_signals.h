#pragma once

#include <QWidget>

namespace mlink::ui {

// Closes `window` as the user's close does when the process is asked to
// stop (SIGTERM, SIGINT, SIGHUP): the session ends, the installation
// monitor writes what waits and its "monitor stopped", and the program ends
// with its window. Without it the window would die at once (exit 143).
void closeOnStopSignals(QWidget& window);

}  // namespace mlink::ui
