// Shared by the app_, devices_, diagnostics_ and cli_ tests: devices that
// answer on a scripted serial line, scripted dialogs, and an App on a
// virtual clock.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/timer_loop.h"
#include "app/timer_schedule.h"
#include "bus/log.h"
#include "link/clock.h"
#include "link/scripted_link.h"
#include "support/temp_dir.h"

namespace mlink::test {

// An answer frame as a device sends it: acknowledged ('A') with a value, or
// refused ('N') with the reason in the ones digit.
inline std::string answerFrame(char type, char index, char channel, char mark,
                               const std::string& value) {
  return std::string{'<',  'R',     index, '.',      type,     index, ',',
                     mark, channel, '-',   value[0], value[1], '>'};
}

// Devices behind a direct serial adapter: every frame written to the link
// that addresses a present device is answered 14 ms later (the time its 13
// bytes take at 9600 baud).
class FakeDevices {
 public:
  FakeDevices(ScriptedLink& link, VirtualClock& clock) : link_(link), clock_(clock) {
    link_.onWrite = [this](std::span<const std::uint8_t> bytes) { answer(bytes); };
  }

  void add(const std::string& address, char mark = 'A', std::string value = "00") {
    devices_[address] = {mark, std::move(value)};
  }
  void clear() { devices_.clear(); }

  std::vector<std::string> requests;  // every frame written, as text

 private:
  struct Device {
    char mark;
    std::string value;
  };

  void answer(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 9 || bytes[0] != '<') return;
    requests.emplace_back(bytes.begin(), bytes.end());
    const std::string address{static_cast<char>(bytes[1]), static_cast<char>(bytes[2])};
    const auto it = devices_.find(address);
    if (it == devices_.end()) return;
    link_.feed(answerFrame(address[0], address[1], static_cast<char>(bytes[8]), it->second.mark,
                           it->second.value),
               clock_.nowMs() + 14);
  }

  ScriptedLink& link_;
  VirtualClock& clock_;
  std::map<std::string, Device> devices_;
};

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

// The window's App on a scripted serial line and a virtual clock, with a
// fresh working folder.
struct AppFixture {
  TempDir dir;
  VirtualClock clock;
  ScriptedLink link{clock};
  FakeDevices devices{link, clock};
  TimedLog log{clock};
  TimerSchedule timers{clock};
  ScriptedDialogs dialogs;
  std::unique_ptr<App> app;

  App& create(int attempts = kStartUpAttempts) {
    app =
        std::make_unique<App>(link, clock, log, timers, dialogs, AppOptions{dir.path(), attempts});
    app->FormCreate();
    return *app;
  }

  // Runs the timers until the start-up search has ended.
  void runStartUp() {
    runTimerLoop(*app, timers, clock.nowMs() + 60'000,
                 [this] { return !timers.running(TimerId::StartUp); });
  }

  // Created, with the direct serial adapter found and the log emptied.
  App& started() {
    create();
    runStartUp();
    log.clear();
    devices.requests.clear();
    link.calls.clear();
    return *app;
  }
};

}  // namespace mlink::test
