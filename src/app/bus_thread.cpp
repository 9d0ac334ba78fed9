#include "app/bus_thread.h"

#include <chrono>
#include <ctime>
#include <future>

namespace mlink {

void BusContext::toWindow(std::function<void()> call) {
  thread.toWindow(std::move(call));
}

void BusContext::publish() {
  thread.publish();
}

std::uint32_t logTimeOf(std::int64_t ms) {
  constexpr std::int64_t kDayMs = 24 * 60 * 60 * 1000;
  // The zone's offset from UTC changes on a whole minute at most once in a
  // while: asking the C library once a minute keeps a line's stamp cheap.
  thread_local std::int64_t minute = -1;
  thread_local std::int64_t offsetMs = 0;
  if (ms / 60000 != minute) {
    minute = ms / 60000;
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    if (localtime_r(&seconds, &local) != nullptr) offsetMs = local.tm_gmtoff * 1000LL;
  }
  return static_cast<std::uint32_t>(((ms + offsetMs) % kDayMs + kDayMs) % kDayMs);
}

// The session's log: every line goes to the window, in order, with what it
// is and when it came.
class BusThread::OutboxLog final : public Log {
 public:
  explicit OutboxLog(BusThread& thread) : thread_(thread) {}
  void append(std::string line) override { appendAs(kLineNote, std::move(line)); }
  void appendAs(LineKinds kinds, std::string line) override {
    thread_.push(LogLine{std::move(line), kinds, logTimeOf(thread_.clock_.wallMs())});
  }
  void requestFailed() override {
    thread_.push(
        LogLine{{}, kLineError, logTimeOf(thread_.clock_.wallMs()), LogLine::Amends::LastRequest});
  }

 private:
  BusThread& thread_;
};

// The session's questions, answered by the window's dialogs on the window's
// thread. A file dialog and the message box hold the bus thread until the
// user has answered, as they held the one thread before; an error is shown
// without waiting.
class BusThread::RelayDialogs final : public Dialogs {
 public:
  explicit RelayDialogs(BusThread& thread) : thread_(thread) {}

  std::optional<std::string> chooseFile(FileDialogId id, const std::string& currentName) override {
    // Shared with the queued call, because this side may stop waiting while the call still holds
    // the promise.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> chosen = answer->get_future();
    Dialogs& dialogs = thread_.windowDialogs_;
    thread_.toWindow([answer, &dialogs, id, currentName] {
      answer->set_value(dialogs.chooseFile(id, currentName));
    });
    return awaitOr(chosen, std::optional<std::string>{});
  }

  void showMessage(const std::string& text) override {
    auto closed = std::make_shared<std::promise<bool>>();
    std::future<bool> done = closed->get_future();
    Dialogs& dialogs = thread_.windowDialogs_;
    thread_.toWindow([closed, &dialogs, text] {
      dialogs.showMessage(text);
      closed->set_value(true);
    });
    awaitOr(done, false);
  }

  void showError(const std::string& text) override {
    Dialogs& dialogs = thread_.windowDialogs_;
    thread_.toWindow([&dialogs, text] { dialogs.showError(text); });
  }

 private:
  // The answer, or `fallback` when the window ends before it answers (its
  // calls are then never run).
  template <typename T>
  T awaitOr(std::future<T>& answer, T fallback) {
    using namespace std::chrono_literals;
    // Waits in short steps, since the end of the thread is signalled by a flag and not through
    // this future.
    while (answer.wait_for(20ms) != std::future_status::ready) {
      if (thread_.finishingNow()) return fallback;
    }
    try {
      // A queued call that is destroyed without running breaks its promise, and get() then throws.
      return answer.get();
    } catch (const std::future_error&) {
      return fallback;
    }
  }

  BusThread& thread_;
};

BusThread::BusThread(Make make, Clock& clock, Dialogs& windowDialogs, std::function<void()> wake)
    : clock_(clock),
      windowDialogs_(windowDialogs),
      wake_(std::move(wake)),
      log_(std::make_unique<OutboxLog>(*this)),
      dialogs_(std::make_unique<RelayDialogs>(*this)),
      timers_(clock) {
  // Started in the body, once all members exist, because run() uses them at once.
  thread_ = std::thread([this, make = std::move(make)] { run(make); });
}

// Jobs already queued still run before the join returns, since the loop looks at the flag only
// when the queue is empty.
BusThread::~BusThread() {
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wakeBus_.notify_all();
  thread_.join();
}

bool BusThread::finishingNow() {
  const std::lock_guard lock(mutex_);
  return finishing_;
}

// The number returned comes back as the view's `handled` once the job has run, which tells the
// caller that a view includes its effect.
std::uint64_t BusThread::post(Job job) {
  std::uint64_t number = 0;
  {
    const std::lock_guard lock(mutex_);
    number = ++posted_;
    jobs_.emplace_back(number, std::move(job));
  }
  wakeBus_.notify_all();
  return number;
}

void BusThread::finish(Job last) {
  {
    const std::lock_guard lock(mutex_);
    // Queued under the same lock as the flag, so the loop can't see the flag and leave before this
    // job is there.
    jobs_.emplace_back(++posted_, std::move(last));
    finishing_ = true;
  }
  wakeBus_.notify_all();
}

std::vector<BusThread::Item> BusThread::take() {
  const std::lock_guard lock(mutex_);
  // Cleared together with the emptying, so the next push wakes the window again.
  windowWoken_ = false;
  return std::exchange(outbox_, {});
}

// Must not be called on the bus thread, which would wait for itself. Running the window's calls
// while waiting lets a job that asks a dialog get its answer.
void BusThread::runAndWait(Job job, const std::function<void()>& runCalls) {
  auto ran = std::make_shared<std::promise<void>>();
  std::future<void> done = ran->get_future();
  post([job = std::move(job), ran](BusContext& context) {
    if (job) job(context);
    ran->set_value();
  });
  using namespace std::chrono_literals;
  while (done.wait_for(2ms) != std::future_status::ready) {
    if (runCalls) runCalls();
  }
  // Picks up calls queued just before the job ended. The view that follows the job is pushed after
  // the promise is set and may still be on its way.
  if (runCalls) runCalls();
}

void BusThread::push(Item item) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    // Only the last view counts; one that waits is replaced by a newer one.
    if (std::holds_alternative<SessionView>(item) && !outbox_.empty() &&
        std::holds_alternative<SessionView>(outbox_.back())) {
      // Replaced only when it is the last item, so a view never moves ahead of a log line or call
      // queued after it.
      outbox_.back() = std::move(item);
    } else {
      outbox_.push_back(std::move(item));
    }
    wake = !windowWoken_;
    windowWoken_ = true;
  }
  // Called outside the lock, so the hook may itself call take(). Pushes between two takes cause
  // one wake in total.
  if (wake && wake_) wake_();
}

void BusThread::toWindow(WindowCall call) {
  push(std::move(call));
}

void BusThread::publish() {
  SessionView view = window_->view();
  view.handled = handled_;
  if (published_ && *published_ == view) return;
  published_ = view;
  push(std::move(view));
}

void BusThread::watchFrames(bool on) {
  if (on == (frames_ != nullptr)) return;
  InterfaceAdapter& adapter = window_->session().adapter();
  if (!on) {
    adapter.setFrameTap(nullptr);
    passFrames();
    frames_.reset();
    return;
  }
  frames_ = std::make_unique<FrameMonitor>([this] { return clock_.wallMs(); });
  adapter.setFrameTap(frames_.get());
}

void BusThread::passFrames() {
  if (!frames_ || frames_->empty()) return;
  push(FrameRows{frames_->take()});
}

void BusThread::run(Make make) {
  window_ = make(*log_, timers_, *dialogs_);
  BusContext context{*window_, *this};
  publish();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      auto [number, job] = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is free while a job or timer handler runs, so the window can post and take
      // meanwhile, and the handler can push.
      lock.unlock();
      if (job) job(context);
      handled_ = number;
      passFrames();
      publish();
      lock.lock();
      continue;
    }
    if (finishing_) break;
    const std::int64_t now = clock_.nowMs();
    const std::optional<std::int64_t> due = timers_.nextDueMs();
    if (due && *due <= now) {
      lock.unlock();
      if (const std::optional<TimerId> id = timers_.takeDue(now)) window_->session().onTimer(*id);
      passFrames();
      publish();
      lock.lock();
      continue;
    }
    if (due) {
      // With a timer due at 1500 and the clock at 1200 this waits at most 300 ms; a new job or an
      // early wake just goes round the loop again.
      wakeBus_.wait_for(lock, std::chrono::milliseconds(*due - now));
    } else {
      wakeBus_.wait(lock);
    }
  }
  lock.unlock();
  // The session closes its link on the thread that used it.
  if (frames_) window_->session().adapter().setFrameTap(nullptr);
  window_.reset();
}

}  // namespace mlink
