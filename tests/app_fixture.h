// Shared by the app_, devices_, diagnostics_ and cli_ tests: scripted
// dialogs, a log that keeps the time of each line, and an BusSession on a virtual
// clock with the fake devices on its scripted serial line.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bus/log.h"
#include "link/clock.h"
#include "link/scripted_link.h"
#include "session/bus_session.h"
#include "session/timer_loop.h"
#include "session/timer_schedule.h"
#include "support/fake_devices.h"
#include "support/temp_dir.h"

namespace mlink::test {

// Answers file dialogs from a script (none left: cancel) and keeps what was
// shown.
class ScriptedDialogs final : public Dialogs {
 public:
  std::optional<std::string> chooseFile(FileDialogId id, const std::string& currentName) override {
    asked.emplace_back(id, currentName);
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }
  void showMessage(const std::string& text) override { messages.push_back(text); }
  void showError(const std::string& text) override { errors.push_back(text); }

  std::deque<std::optional<std::string>> answers;
  std::vector<std::pair<FileDialogId, std::string>> asked;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

// Keeps every line with the virtual time it was written at.
class TimedLog final : public Log {
 public:
  explicit TimedLog(VirtualClock& clock) : clock_(clock) {}
  void append(std::string line) override {
    lines.push_back(std::move(line));
    times.push_back(clock_.nowMs());
  }
  void clear() {
    lines.clear();
    times.clear();
  }
  std::vector<std::string> lines;
  std::vector<std::int64_t> times;

 private:
  VirtualClock& clock_;
};

// The window's BusSession on a scripted serial line and a virtual clock, with a
// fresh working folder.
struct AppFixture {
  TempDir dir;
  VirtualClock clock;
  ScriptedLink link{clock};
  FakeDevices devices{link, clock};
  TimedLog log{clock};
  TimerSchedule timers{clock};
  ScriptedDialogs dialogs;
  std::unique_ptr<BusSession> app;

  // Only the devices added answer, as on a bus where the others are absent.
  AppFixture() { devices.ackSets = false; }

  BusSession& create(int attempts = kStartUpAttempts) {
    app = std::make_unique<BusSession>(link, clock, log, timers, dialogs,
                                       SessionOptions{dir.path(), attempts});
    app->open();
    return *app;
  }

  // Runs the timers until the start-up search has ended.
  void runStartUp() {
    runTimerLoop(*app, timers, clock.nowMs() + 60'000,
                 [this] { return !timers.running(TimerId::StartUp); });
  }

  // Created, with the direct serial adapter found and the log emptied.
  BusSession& started() {
    create();
    runStartUp();
    log.clear();
    devices.requests.clear();
    link.calls.clear();
    return *app;
  }
};

}  // namespace mlink::test
