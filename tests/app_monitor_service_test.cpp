// The monitor service that the window and `mlink monitor` share, on the
// simulated bus: a full disk is said once however many batches fail, that
// it is over is said when the file takes the records again, and what it
// says at the end is true.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/monitor_service.h"
#include "app_fixture.h"
#include "session/timer_loop.h"
#include "sim/sim_link_factory.h"
#include "support/build_paths.h"
#include "system/sqlite_database.h"

namespace mlink {
namespace {

struct ServiceBus {
  test::TempDir dir;
  VirtualClock clock;
  std::unique_ptr<Link> link;
  VectorLog log;
  TimerSchedule timers{clock};
  test::ScriptedDialogs dialogs;
  std::unique_ptr<BusSession> session;

  ServiceBus() {
    clock.setWallAtZero(1'800'000'000'000);
    std::string error;
    link = makeSimLink(test::sourceDir() + "/data/sim/overheat.json", false, clock, error);
    EXPECT_TRUE(link) << error;
    session = std::make_unique<BusSession>(*link, clock, log, timers, dialogs,
                                           SessionOptions{dir.path(), 1});
    session->open();
    runTimerLoop(*session, timers, 10'000, [this] { return !timers.running(TimerId::StartUp); });
    session->discover();
  }
  void runFor(std::int64_t ms) { runTimerLoop(*session, timers, clock.nowMs() + ms); }
};

TEST(MonitorServiceTest, AFullDiskIsSaidOnceAndItsEndToo) {
  ServiceBus bus;
  std::vector<std::string> said;
  MonitorService service(*bus.session, {},
                         {.sample = {},
                          .event = {},
                          .storeFailure = [&](const std::string& s) { said.push_back(s); },
                          .snapshot = {}});
  const std::filesystem::path path = bus.dir / "history.sqlite";
  HistoryOptions options;
  options.maxPages = 12;  // pages of 4 KiB: a disk that fills within minutes
  options.batchSize = 16;
  ASSERT_TRUE(service.openHistory(path, options, false)) << service.history().error();
  bus.session->setIdleTickHook([&] {
    service.followLink();
    service.idleTick();
  });
  service.setEnabled(true);
  // Long enough for many batches to fail on the full file.
  for (int minute = 0; minute < 20 && service.storeFailure().empty(); ++minute) bus.runFor(60'000);
  ASSERT_FALSE(service.storeFailure().empty()) << "the capped file never filled";
  bus.runFor(2 * 60'000);
  const auto count = [&said](const std::string& part) {
    return std::count_if(said.begin(), said.end(),
                         [&](const std::string& s) { return s.find(part) != std::string::npos; });
  };
  // A nearly full file takes a small batch now and then: still one line.
  EXPECT_EQ(count("the disk (or the file's size limit) is full"), 1)
      << ::testing::PrintToString(said);
  EXPECT_LE(count("writing again"), 1) << ::testing::PrintToString(said);
  EXPECT_FALSE(service.storeFailure().empty());
  EXPECT_GT(service.history().waiting(), 16u);

  // Room again (the samples removed by hand): the next batch takes all.
  {
    SqliteDatabase other;
    ASSERT_TRUE(other.open(path, false));
    ASSERT_TRUE(other.execute("DELETE FROM samples; DELETE FROM events")) << other.error();
  }
  bus.runFor(60'000);
  EXPECT_EQ(service.history().waiting(), 0u);
  EXPECT_TRUE(service.storeFailure().empty());
  EXPECT_EQ(count("the disk (or the file's size limit) is full"), 1);
  ASSERT_EQ(count("writing again"), 1) << ::testing::PrintToString(said);
  EXPECT_EQ(said.back(), "history " + path.string() +
                             ": writing again; every record that waited is in the file");
  service.setEnabled(false);
  bus.session->setIdleTickHook({});
  EXPECT_TRUE(service.closeHistory()) << service.history().error();
  // Nothing was lost: nothing is wrong at the end.
  EXPECT_TRUE(service.storeFailure().empty()) << service.storeFailure();
}

TEST(MonitorServiceTest, RecordsThatCannotBeWrittenAtTheEndAreCountedAsLost) {
  ServiceBus bus;
  std::vector<std::string> said;
  MonitorService service(*bus.session, {},
                         {.sample = {},
                          .event = {},
                          .storeFailure = [&](const std::string& s) { said.push_back(s); },
                          .snapshot = {}});
  HistoryOptions options;
  options.maxPages = 12;
  options.batchSize = 16;
  const std::filesystem::path path = bus.dir / "history.sqlite";
  ASSERT_TRUE(service.openHistory(path, options, false));
  bus.session->setIdleTickHook([&] { service.idleTick(); });
  service.setEnabled(true);
  for (int minute = 0; minute < 20 && service.storeFailure().empty(); ++minute) bus.runFor(60'000);
  ASSERT_FALSE(service.storeFailure().empty());
  service.setEnabled(false);
  bus.session->setIdleTickHook({});
  const std::size_t waiting = service.history().waiting();
  EXPECT_FALSE(service.closeHistory());
  EXPECT_EQ(service.storeFailure(), "history " + path.string() + ": " + std::to_string(waiting) +
                                        " records could not be written and are lost: the disk "
                                        "(or the file's size limit) is full");
}

}  // namespace
}  // namespace mlink
