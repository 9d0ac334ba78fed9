#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/window_session.h"
#include "bus/log.h"
#include "diagnostics/frame_monitor.h"
#include "link/clock.h"
#include "session/dialogs.h"
#include "session/timer_schedule.h"

namespace mlink {

class BusThread;

// What a job on the bus thread works with: the window's session, and the way
// back to the window's thread.
struct BusContext {
  WindowSession& window;
  BusThread& thread;

  BusSession& session() { return window.session(); }
  // Runs `call` on the window's thread, in order with the log lines and
  // views before it.
  void toWindow(std::function<void()> call);
  // Hands the window the session's present view now, in the middle of a long
  // operation (the product-id wait's count).
  void publish();
};

// A wall-clock time (ms since 1970) as milliseconds since midnight, local
// time: a log line's stamp.
std::uint32_t logTimeOf(std::int64_t wallMs);

// The window's bus thread: the one thread that owns the link and the bus
// session. The window's thread posts jobs (clicks, changes) and takes back
// what the bus thread produced, in order: log lines, views of the session and
// calls to run on the window's thread. Jobs and the timers' ticks run one at
// a time, in the order they arrived, so an operation never sees another one
// half done, as when everything ran on one thread. The window's thread never
// waits for the link; only runAndWait (tests) and the end wait for jobs.
class BusThread {
 public:
  using Job = std::function<void(BusContext&)>;
  using Make = std::function<std::unique_ptr<WindowSession>(Log&, Timers&, Dialogs&)>;

  // What the window takes back.
  struct LogLine {
    // A line of its own, or kinds that a line already taken gains.
    enum class Amends : std::uint8_t { Nothing, LastRequest };
    std::string text;
    LineKinds kinds = kLineNote;
    std::uint32_t time = 0;  // when it came: milliseconds since midnight, local time
    Amends amends = Amends::Nothing;
  };
  using WindowCall = std::function<void()>;
  // The frames the decoded bus monitor saw during one job or tick.
  struct FrameRows {
    std::vector<FrameRow> rows;
  };
  using Item = std::variant<LogLine, SessionView, WindowCall, FrameRows>;

  // Starts the thread, which makes its session with `make`. `windowDialogs`
  // answers the session's questions; it is called on the window's thread
  // only (when the window takes a call). `wake` is called on the bus thread
  // whenever something waits to be taken that the window has not been woken
  // for yet; it must return at once (post an event to the window's loop).
  BusThread(Make make, Clock& clock, Dialogs& windowDialogs, std::function<void()> wake);
  // Ends the thread: runs the jobs already posted and then `last`, if any;
  // what they produce is dropped.
  ~BusThread();
  BusThread(const BusThread&) = delete;
  BusThread& operator=(const BusThread&) = delete;

  // Queues a job; returns its number (from 1, rising).
  std::uint64_t post(Job job);
  // Ends the thread after the jobs already posted and `last`.
  void finish(Job last);
  // Takes what the bus thread produced since the last take.
  std::vector<Item> take();
  // Posts `job` and waits until it has run, running the window's calls that
  // arrive meanwhile through `runCalls` (a question the job asks the user
  // must be answered while it waits). For tests, and for a window that ends.
  void runAndWait(Job job, const std::function<void()>& runCalls);

  // The bus thread's own: queues a call for the window's thread.
  void toWindow(WindowCall call);
  // The bus thread's own: queues the session's view when it changed.
  void publish();
  // The bus thread's own: starts or stops decoding the frames of the bus for
  // the window's monitor. Off (the start), the bus pays nothing for it.
  void watchFrames(bool on);

 private:
  class OutboxLog;
  class RelayDialogs;

  void run(Make make);
  void push(Item item);
  // Queues the rows the monitor decoded since the last time, if any.
  void passFrames();
  bool finishingNow();

  Clock& clock_;
  Dialogs& windowDialogs_;
  std::function<void()> wake_;

  std::mutex mutex_;
  std::condition_variable wakeBus_;
  std::deque<std::pair<std::uint64_t, Job>> jobs_;
  std::uint64_t posted_ = 0;
  bool finishing_ = false;
  std::vector<Item> outbox_;
  bool windowWoken_ = false;

  // The bus thread's own.
  std::unique_ptr<OutboxLog> log_;
  std::unique_ptr<RelayDialogs> dialogs_;
  TimerSchedule timers_;
  std::unique_ptr<WindowSession> window_;
  std::optional<SessionView> published_;
  std::unique_ptr<FrameMonitor> frames_;
  std::uint64_t handled_ = 0;

  std::thread thread_;
};

}  // namespace mlink
