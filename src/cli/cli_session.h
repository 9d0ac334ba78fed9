#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "app/app.h"
#include "app/link_registry.h"
#include "app/timer_schedule.h"
#include "cli/cli_dialogs.h"
#include "cli/cli_log.h"
#include "link/clock.h"

namespace mlink {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct CommonOptions {
  LinkRequest link;
  std::string workdir = ".";
  bool json = false;
  int attempts = 1;
};

// One mlink run: the window's App on the chosen link, with the settings and
// lists of the working folder, driven by the program's own timer loop.
class CliSession {
 public:
  // `sessionClock`: the clock of the session's timers and waits; the steady
  // clock when none is given (tests give the virtual clock of their link).
  CliSession(std::unique_ptr<Link> link, const CommonOptions& options, std::ostream& out,
             std::ostream& err, Clock* sessionClock = nullptr);

  // Window creation and the start-up search, as the window runs them; the
  // first attempt is made at once (there is no window to show first).
  // True when an interface was opened.
  bool startUp();
  // Whether the opened interface can carry bus frames.
  bool usable() { return app.adapter().usable(); }

  // Says why the command did not succeed (one line on standard error, as
  // "mlink: WHY") and returns kExitFailed. The first reason given stands.
  int fail(const std::string& why) {
    if (failure.empty()) failure = why;
    return kExitFailed;
  }

  const bool json;
  std::unique_ptr<Link> link;
  SteadyClock steadyClock;
  Clock& clock;
  CliLog log;
  CliDialogs dialogs;
  TimerSchedule timers;
  App app;
  nlohmann::json result;
  std::string failure;
};

}  // namespace mlink
