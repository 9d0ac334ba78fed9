// What the window benchmarks that also build against an older tree share:
// the window's options and the second window's owner under either tree's
// names, and waiting in the event loop.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#if __has_include("session/bus_session.h")
#include "session/dialogs.h"
using WindowOptions = mlink::SessionOptions;
#define MLINK_FORM2_OF(form1) (form1)
#else
#include "app/dialogs.h"
using WindowOptions = mlink::AppOptions;
#define MLINK_FORM2_OF(form1) (form1).app()
#endif

namespace mlink::bench {

// Runs the event loop for `ms`.
inline void runLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Waits in the event loop until `done` holds or `ms` have passed.
inline bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > ms) return false;
    runLoop(20);
  }
  return true;
}

}  // namespace mlink::bench
