// monitor and history: the installation monitor without a window, and what
// it kept.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "app/monitor_service.h"
#include "cli/mlink_command.h"
#include "link/host_port.h"
#include "monitor/history_export.h"
#include "monitor/history_store.h"
#include "monitor/installation_monitor.h"
#include "monitor/metrics_text.h"
#include "session/timer_loop.h"
#include "system/metrics_server.h"

namespace mlink {
namespace {

// Progress on standard error at most this often.
constexpr std::int64_t kProgressEveryMs = 60'000;

// A signal handler gets no argument for its own data, so the flag lives at file scope; atomic
// because it is set outside the loop's normal flow.
std::atomic<bool> stopRequested{false};

// Only sets the flag: writing the history or a stream is not allowed inside a signal handler. The
// timer loop in runMonitor reads the flag on its ticks and does the closing work itself.
extern "C" void requestStop(int) {
  stopRequested = true;
}

// Ctrl-C or a service manager's TERM ends an open-ended run as its time
// would: what waits is written and the history closed.
class StopSignals {
 public:
  StopSignals() {
    // Cleared before the handlers go in; the other way round, a signal arriving between the two
    // steps would be wiped out and the run would go on.
    stopRequested = false;
    oldInt_ = std::signal(SIGINT, requestStop);
    oldTerm_ = std::signal(SIGTERM, requestStop);
  }
  ~StopSignals() {
    // std::signal returned the handlers that stood before, so whatever the process did on these
    // signals applies again once the run is over.
    std::signal(SIGINT, oldInt_);
    std::signal(SIGTERM, oldTerm_);
  }
  // A copy would put the old handlers back a second time, when its own life ends.
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void (*oldInt_)(int);
  void (*oldTerm_)(int);
};

// The history in the user's data folder, or the file --db names.
std::filesystem::path historyPath(const std::string& given) {
  // An empty string stands for an option that was not given.
  return given.empty() ? defaultHistoryPath({}) : std::filesystem::path(given);
}

// Two subcommands in one object: monitor drives the bus and fills the history, history only reads
// the file back. CLI11 writes the options straight into the fields, so add() has to run, and the
// command line be parsed, before the other methods are called. check() vets the texts CLI11 takes
// as they are, and the run methods rely on that.
class MonitorCommands final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    monitor_ = app.add_subcommand(
        "monitor", "watch every discovered device, keep their history, print one line per event");
    monitor_->add_option("--db", db_, "history file (default: history.sqlite in the data folder)");
    // The range starts at 1, so a seconds_ of 0 can only mean that the option was left out.
    monitor_->add_option("--seconds", seconds_, "how long to run (default: until interrupted)")
        ->check(CLI::Range(1, 366 * 24 * 60 * 60));
    monitor_->add_flag("--json", jsonLines_, "one JSON object per event line");
    monitor_->add_option("--metrics", metrics_,
                         "serve Prometheus metrics on HOST:PORT (127.0.0.1:9464 for loopback)");
    monitor_->add_option("--threshold", threshold_, "amplifier temperature alarm, in °C")
        ->check(CLI::Range(1, 99));
    monitor_->add_option("--round", roundSeconds_, "seconds between the starts of two rounds")
        ->check(CLI::Range(1, 3600));
    monitor_->add_option("--retention", retentionDays_, "days the history keeps")
        ->check(CLI::Range(1, 3650));

    history_ = app.add_subcommand("history", "print the samples and events the monitor kept");
    // Bound to the same db_ as monitor's option, so both subcommands find the file by the same
    // rule.
    history_->add_option("--db", db_, "history file (default: history.sqlite in the data folder)");
    history_->add_option("--device", device_, "only this device (Z3, A0)")
        ->check(deviceAddressCheck());
    history_->add_option("--since", since_, "only the last DURATION (90s, 15m, 2h, 7d)");
    history_->add_option("--until", until_, "only up to TIME (2026-12-16T21:50:00Z, UTC)");
    auto* csv = history_->add_flag("--csv", csv_, "comma-separated values");
    auto* json = history_->add_flag("--json", jsonHistory_, "one JSON document");
    // CLI11 makes the exclusion mutual, so this one call refuses the pair in either order.
    csv->excludes(json);
  }

  bool parsed() const override { return monitor_->parsed() || history_->parsed(); }
  // history needs no interface: it works from the file alone, with nothing connected.
  bool needsInterface() const override { return monitor_->parsed(); }
  bool usesLink() const override { return monitor_->parsed(); }
  bool logsToStandardError() const override { return monitor_->parsed(); }

  // Returns the text of the first problem, or an empty string when the options can be used.
  // Options left out are skipped, since an empty text would not parse.
  std::string check() const override {
    if (monitor_->parsed() && !metrics_.empty() && !parseHostPort(metrics_)) {
      return "monitor: --metrics must be HOST:PORT, such as 127.0.0.1:9464";
    }
    if (history_->parsed()) {
      if (!since_.empty() && !parseDurationMs(since_)) {
        return "history: --since must be a duration such as 90s, 15m, 2h or 7d";
      }
      if (!until_.empty() && !parseUtcTime(until_)) {
        return "history: --until must be a UTC time such as 2026-12-16T21:50:00Z";
      }
    }
    return {};
  }

  int run(CliSession& session, bool, std::ostream& out, std::ostream& err) override {
    // Whatever is not monitor is taken for history, so this may be called only when parsed() is
    // true.
    return monitor_->parsed() ? runMonitor(session, out, err) : runHistory(session, out, err);
  }

 private:
  int runMonitor(CliSession& session, std::ostream& out, std::ostream& err);
  int runHistory(CliSession& session, std::ostream& out, std::ostream& err);

  CLI::App* monitor_ = nullptr;
  CLI::App* history_ = nullptr;
  std::string db_;
  int seconds_ = 0;
  bool jsonLines_ = false;
  std::string metrics_;
  int threshold_ = kDefaultTemperatureThreshold;
  int roundSeconds_ = 10;
  int retentionDays_ = kDefaultRetentionDays;
  std::string device_;
  // Kept as text until the run, because a duration counts back from the clock at that moment.
  std::string since_;
  std::string until_;
  bool csv_ = false;
  bool jsonHistory_ = false;
};

// Opens the history, starts the optional metrics server, discovers the devices and then lets the
// timer loop work until the time is up or a signal comes. Events leave through the service's
// callbacks as they happen; the totals go into the session's result at the end.
int MonitorCommands::runMonitor(CliSession& session, std::ostream& out, std::ostream& err) {
  BusSession& core = session.core;
  const std::filesystem::path path = historyPath(db_);
  MonitorOptions monitorOptions;
  monitorOptions.roundIntervalMs = std::int64_t{roundSeconds_} * 1000;
  monitorOptions.logEvents = false;
  std::uint64_t samples = 0;
  // The metrics server's thread reads only this copy.
  std::mutex published;
  std::string metrics;
  // The text is built before the lock is taken, so a request for the metrics waits only for the
  // move of a finished string. The mutex and the string are declared ahead of the server and so
  // outlive it.
  const auto publish = [&](const MonitorSnapshot& s) {
    std::string text = metricsText(
        MetricsSnapshot{s.devices, core.bus().counters(), s.linkUp, s.enabled, s.alarm, s.rounds});
    const std::lock_guard lock(published);
    metrics = std::move(text);
  };
  MonitorService service(
      core, monitorOptions,
      {.sample = [&](const Sample&) { ++samples; },
       .event =
           [&](const MonitorEvent& e) {
             // The session's own JSON mode wins over the subcommand's --json: events are gathered
             // in the result document instead of being printed. The two printing branches flush
             // each line, so a reader on a pipe sees an event at once.
             if (session.json) {
               session.result["events"].push_back(eventJson(e));
             } else if (jsonLines_) {
               out << jsonText(eventJson(e)) << '\n' << std::flush;
             } else {
               out << utcText(e.timeMs) << ' ' << e.text << '\n' << std::flush;
             }
           },
       .storeFailure = [&](const std::string& failure) { err << "mlink: " << failure << '\n'; },
       .snapshot = publish});
  HistoryOptions options;
  options.retentionDays = retentionDays_;
  if (!service.openHistory(path, options, db_.empty())) {
    return session.fail(service.history().error());
  }
  session.result["db"] = path.string();
  err << "monitor: history in " << path.string() << '\n';

  InstallationMonitor& monitor = service.monitor();
  monitor.setDefaultThreshold(threshold_);
  // Fills the text before the server starts; otherwise a request ahead of the first tick would get
  // an empty page.
  publish(service.snapshot());
  MetricsServer server;
  if (!metrics_.empty()) {
    // Dereferenced without a test: check() has refused every non-empty text that does not parse.
    const HostPort where = *parseHostPort(metrics_);
    std::string error;
    if (!server.start(
            where.host, where.port,
            [&] {
              const std::lock_guard lock(published);
              return metrics;
            },
            error)) {
      return session.fail(error);
    }
    // An IPv6 address in brackets, as a URL needs it; a wildcard named for
    // what it is: the site's health open to every network of the computer.
    err << "monitor: metrics on http://" << HostPort{where.host, server.port()}.text() << "/metrics"
        << (everyInterface(where.host) ? " (every interface)" : "") << '\n';
  }

  // The monitor's own exchanges and discovery's would fill the output with
  // frames; the capture option keeps every byte for whoever needs them.
  core.bus().setTrafficLogged(false);
  core.discover();
  // The hook holds a reference to the local service, while the session's core lives on after this
  // function; it has to be cleared before returning.
  core.setIdleTickHook([&] { service.idleTick(); });
  service.setEnabled(true);

  StopSignals signals;
  const std::int64_t start = session.clock.nowMs();
  // Widened before multiplying: the longest run, 31 622 400 s, is 31 622 400 000 ms and would
  // overflow a 32-bit int. Without --seconds the end lies at the largest value, so in practice
  // only a signal stops the loop.
  const std::int64_t until = seconds_ > 0 ? start + std::int64_t{seconds_} * 1000
                                          : std::numeric_limits<std::int64_t>::max();
  std::int64_t nextProgress = start + kProgressEveryMs;
  runTimerLoop(core, session.timers, until, [&] {
    service.followLink();
    service.publish();
    const std::int64_t now = session.clock.nowMs();
    if (now >= nextProgress) {
      // Counted from now, not from the missed mark, so a late tick brings no burst of lines: due
      // at 60 000 ms but reached at 75 000, the next one comes at 135 000.
      nextProgress = now + kProgressEveryMs;
      int answering = 0;
      const std::vector<DeviceHealth> devices = monitor.devices();
      for (const DeviceHealth& d : devices) answering += d.answering ? 1 : 0;
      err << "monitor: " << (now - start) / 1000 << " s, " << monitor.roundsDone() << " rounds, "
          << answering << " of " << devices.size() << " devices answer, " << samples << " samples"
          << (monitor.alarmActive() ? ", ALARM" : "") << '\n';
    }
    // True ends the loop, as reaching the time limit does, and both go through the same closing
    // steps below.
    return stopRequested.load();
  });
  // Monitoring stops first, then the hook and the server go, and the history is closed last, when
  // nothing here feeds it any more.
  service.setEnabled(false);
  core.setIdleTickHook({});
  server.stop();
  const bool closed = service.closeHistory();
  // Stored ahead of the failure tests, so a run that fails still reports its counts. An empty
  // device table is named before a storage failure.
  session.result["samples"] = samples;
  session.result["rounds"] = monitor.roundsDone();
  if (core.deviceTable().count == 0) return session.fail("no device answered discovery");
  if (!closed) return session.fail(service.history().error());
  if (!service.storeFailure().empty()) return session.fail(service.storeFailure());
  return kExitOk;
}

// Reads samples and events with one query and prints them in one of four forms. Options left out
// leave their query field at its default.
int MonitorCommands::runHistory(CliSession& session, std::ostream& out, std::ostream& err) {
  const std::filesystem::path path = historyPath(db_);
  HistoryStore history;
  HistoryOptions options;
  options.retentionDays = 0;  // reading never removes anything
  if (!history.open(path, false, options)) return session.fail(history.error());
  HistoryQuery query;
  if (!device_.empty()) query.device = device_;
  // Wall clock, not the nowMs() that paces the monitor, because the limit is compared with
  // recorded times of day: 15m sets it 900 000 ms before the present.
  if (!since_.empty()) query.sinceMs = session.clock.wallMs() - *parseDurationMs(since_);
  if (!until_.empty()) query.untilMs = *parseUtcTime(until_);
  const std::vector<Sample> samples = history.samples(query);
  const std::vector<MonitorEvent> events = history.events(query);
  // Tested after both reads and before any output, so a failed read never leaves half a listing
  // behind.
  if (!history.error().empty()) return session.fail(history.error());

  // The note goes to standard error, which keeps CSV or JSON on standard output readable by a
  // program.
  if (history.badRecords() > 0) {
    // A damaged or foreign row is no reason to withhold the others.
    err << "mlink: history " << path.string() << ": " << history.badRecords()
        << " records with a time outside 10 000 years of 1970 were left out\n";
  }

  // The session's JSON mode comes first and makes --json and --csv here without effect.
  if (session.json) {
    nlohmann::json s = nlohmann::json::array();
    nlohmann::json e = nlohmann::json::array();
    for (const Sample& x : samples) s.push_back(sampleJson(x));
    for (const MonitorEvent& x : events) e.push_back(eventJson(x));
    session.result["samples"] = s;
    session.result["events"] = e;
    return kExitOk;
  }
  if (jsonHistory_) {
    out << historyJson(samples, events) << '\n';
    return kExitOk;
  }
  out << historyTable(samples, events, csv_ ? HistoryTable::Csv : HistoryTable::Lines);
  return kExitOk;
}

}  // namespace

std::unique_ptr<MlinkCommand> makeMonitorCommands() {
  return std::make_unique<MonitorCommands>();
}

}  // namespace mlink
