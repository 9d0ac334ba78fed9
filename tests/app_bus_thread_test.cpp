// The window's bus thread without a window: jobs and timer ticks run on one
// thread in the order they arrived, what they produce comes back in order
// (log lines, whole views, calls), a question to the user holds the thread
// until it is answered, and the thread always ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/bus_thread.h"
#include "app_fixture.h"
#include "sim/sim_link.h"
#include "sim/sim_link_factory.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

using namespace std::chrono_literals;

// A window without a toolkit: it takes what the bus thread sends when woken
// and keeps it.
class FakeWindow {
 public:
  explicit FakeWindow(const std::filesystem::path& workdir, std::string scenario = {})
      : workdir_(workdir) {
    std::string error;
    std::unique_ptr<Link> link = makeSimLink(scenario, false, clock_, error);
    EXPECT_TRUE(link) << error;
    auto held = std::make_shared<std::unique_ptr<Link>>(std::move(link));
    thread = std::make_unique<BusThread>(
        [this, held](Log& log, Timers& timers, Dialogs& dialogs) {
          return std::make_unique<WindowSession>(
              std::move(*held), LinkRequest{.link = {LinkType::Sim}}, std::nullopt, clock_, log,
              timers, dialogs, SessionOptions{workdir_, 1});
        },
        clock_, dialogs,
        [this] {
          const std::lock_guard lock(mutex_);
          ++wakes_;
          woken_.notify_all();
        });
  }

  // Takes and keeps what waits; runs the calls, as the window's loop does.
  void take() {
    for (BusThread::Item& item : thread->take()) {
      if (auto* line = std::get_if<BusThread::LogLine>(&item)) {
        items.push_back("line " + line->text);
        lines.push_back(line->text);
      } else if (auto* view = std::get_if<SessionView>(&item)) {
        items.push_back("view " + std::to_string(view->handled));
        views.push_back(*view);
      } else if (auto* call = std::get_if<BusThread::WindowCall>(&item)) {
        items.push_back("call");
        (*call)();
      }
    }
  }

  // Takes until `done` holds, for at most `limit`.
  bool takeUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // A wake that comes between the take and the wait is not lost.
      int seen = 0;
      {
        const std::lock_guard lock(mutex_);
        seen = wakes_;
      }
      take();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!woken_.wait_until(lock, until, [&] { return wakes_ != seen; })) {
        lock.unlock();
        take();
        return done();
      }
    }
  }

  // The thread goes first: it uses the clock and wakes through the mutex.
  ~FakeWindow() { thread.reset(); }

  const SessionView* lastView() const { return views.empty() ? nullptr : &views.back(); }

  test::ScriptedDialogs dialogs;
  std::unique_ptr<BusThread> thread;
  std::vector<std::string> items;
  std::vector<std::string> lines;
  std::vector<SessionView> views;

 private:
  std::filesystem::path workdir_;
  SteadyClock clock_;
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

TEST(BusThreadTest, JobsRunInTheOrderPostedAndTheirResultsComeBackInOrder) {
  test::TempDir dir;
  FakeWindow w(dir.path());
  std::vector<int> ran;
  const std::thread::id windowThread = std::this_thread::get_id();
  std::thread::id busThread;
  std::uint64_t last = 0;
  for (int n = 1; n <= 5; ++n) {
    last = w.thread->post([&ran, &busThread, n](BusContext& c) {
      ran.push_back(n);
      busThread = std::this_thread::get_id();
      c.window.log().append("job " + std::to_string(n));
    });
  }
  ASSERT_TRUE(w.takeUntil([&] { return w.lastView() && w.lastView()->handled == last; }));
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_NE(busThread, windowThread);
  // Each job's line comes before the view that counts it as handled.
  std::vector<std::string> jobLines;
  for (const std::string& line : w.lines) {
    if (line.rfind("job ", 0) == 0) jobLines.push_back(line);
  }
  EXPECT_EQ(jobLines, (std::vector<std::string>{"job 1", "job 2", "job 3", "job 4", "job 5"}));
  const auto lineAt = std::find(w.items.begin(), w.items.end(), "line job 5");
  const auto viewAt = std::find(w.items.begin(), w.items.end(), "view " + std::to_string(last));
  EXPECT_LT(lineAt, viewAt);
}

TEST(BusThreadTest, TheTimersOfTheSessionRunOnTheBusThread) {
  test::TempDir dir;
  FakeWindow w(dir.path());
  w.thread->post([](BusContext& c) { c.session().open(); });
  // The start-up search runs on its timer, finds the simulated interface and
  // the poll cycle's timer takes over.
  ASSERT_TRUE(w.takeUntil(
      [&] { return w.lastView() && w.lastView()->link.phase == LinkPhase::Connected; }));
  bool comRunning = false;
  w.thread->runAndWait(
      [&](BusContext& c) { comRunning = c.session().timers().running(TimerId::Com); },
      [&] { w.take(); });
  EXPECT_TRUE(comRunning);
  EXPECT_NE(std::find(w.lines.begin(), w.lines.end(), "TESSAPORT QX-4 initialized"), w.lines.end());
}

TEST(BusThreadTest, AViewIsTakenOnlyBetweenEventsUnlessAnOperationPublishesIt) {
  test::TempDir dir;
  FakeWindow w(dir.path());
  w.take();
  const std::size_t before = w.views.size();
  const std::uint64_t job = w.thread->post([](BusContext& c) {
    // Two changes of one event: the window never sees the first alone.
    c.session().changeSetting(SettingId::Level, 0, 10);
    c.session().changeSetting(SettingId::Mic, 0, 12);
  });
  ASSERT_TRUE(w.takeUntil([&] { return w.lastView() && w.lastView()->handled == job; }));
  for (std::size_t i = before; i < w.views.size(); ++i) {
    const MainWindowModel& m = w.views[i].model;
    EXPECT_EQ(m.position({SettingId::Level}) == 10, m.position({SettingId::Mic}) == 12)
        << "view " << i;
  }
}

TEST(BusThreadTest, AQuestionHoldsTheBusThreadUntilTheWindowAnswersIt) {
  test::TempDir dir;
  test::writeFile(dir / "pelloway.ini", "USE_PROJECTS\r\n");
  test::writeFile(dir / "hall.lst", "Z0=Hall\r\n");
  FakeWindow w(dir.path());
  w.dialogs.answers.push_back((dir / "hall.lst").string());
  const std::uint64_t opened = w.thread->post([](BusContext& c) { c.session().open(); });
  const std::uint64_t after = w.thread->post([](BusContext&) {});
  // The answer comes from the window's dialogs, when the window takes the
  // call; the job after the question runs only then.
  ASSERT_TRUE(w.takeUntil([&] { return w.lastView() && w.lastView()->handled >= after; }));
  ASSERT_EQ(w.dialogs.asked.size(), 1u);
  EXPECT_EQ(w.dialogs.asked[0].first, FileDialogId::ProjectDialog);
  std::string name;
  w.thread->runAndWait([&](BusContext& c) { name = c.session().DeviceNames().lookup("Z0"); },
                       [&] { w.take(); });
  EXPECT_EQ(name, "Hall");
  EXPECT_GT(after, opened);
}

TEST(BusThreadTest, ItEndsWhileAQuestionWaitsForAnAnswerThatNeverComes) {
  test::TempDir dir;
  test::writeFile(dir / "pelloway.ini", "USE_PROJECTS\r\n");
  auto w = std::make_unique<FakeWindow>(dir.path());
  w->thread->post([](BusContext& c) { c.session().open(); });
  // The question waits for the window, which never runs it; ending the
  // thread must not wait for it (a hang here fails by the test's time-out).
  bool asked = false;
  while (!asked) {
    for (BusThread::Item& item : w->thread->take()) {
      asked = asked || std::holds_alternative<BusThread::WindowCall>(item);
    }
    std::this_thread::sleep_for(5ms);
  }
  w.reset();
  EXPECT_TRUE(asked);
}

TEST(BusThreadTest, FinishRunsThePostedJobsAndTheLastOne) {
  test::TempDir dir;
  FakeWindow w(dir.path());
  std::vector<int> ran;
  w.thread->post([&](BusContext&) { ran.push_back(1); });
  w.thread->finish([&](BusContext&) { ran.push_back(2); });
  w.thread.reset();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace mlink
