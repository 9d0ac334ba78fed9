// A real Prometheus server scrapes `mlink monitor --metrics` on loopback: the
// temperature it stores for an amplifier channel is the simulator's, and
// promtool accepts the exposition.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "sim/amplifier.h"
#include "sim/scenario.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace mlink {
namespace {

// Runs the built mlink binary and a real Prometheus as child processes and compares what
// Prometheus stored with a value computed in this process from the same scenario file. Data flows
// from mlink's metrics port, through Prometheus's scrapes, to its HTTP query API, which the test
// polls until a sample appears. The scenario must keep temperatures constant, since nothing aligns
// the time of a scrape with the time of the comparison. Afterwards the raw metrics text is fetched
// straight from mlink and fed to promtool. Without both tools installed the test is skipped.
constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr const char* kPromtool = "/usr/bin/promtool";

// A loopback port that was free a moment ago.
std::uint16_t freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel pick an unused port at bind; getsockname then reads the choice back
  // into addr.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

pid_t spawnLogged(const std::vector<std::string>& args, const std::filesystem::path& log,
                  const std::filesystem::path& input = {}) {
  // argv borrows the character data of args, and the paths become strings here, before the spawn,
  // so the child's code only has to redirect its descriptors and exec.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string logPath = log.string();
  const std::string inputPath = input.string();
  return test::spawnChild([&] {
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // An empty input path leaves the child's standard input as it was inherited.
    if (!inputPath.empty()) ::dup2(::open(inputPath.c_str(), O_RDONLY), 0);
    ::execv(argv[0], argv.data());
  });
}

// Blocks until the child ends. A child killed by a signal has no exit code and gives -1, which
// can't be mistaken for success.
int exitStatusOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whatever a GET brings within the time, or nothing.
std::optional<std::string> get(std::uint16_t port, const std::string& path,
                               const httplib::Params& params = {}) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(1);
  client.set_read_timeout(2);
  auto response = client.Get(path, params, httplib::Headers{});
  // A refused connection, a timeout and a status other than 200 all look the same to the caller,
  // so a server that is still starting just means another try.
  if (!response || response->status != 200) return std::nullopt;
  return response->body;
}

// The temperature the simulated amplifier gives on a channel (0..3), which
// the scenario keeps steady.
int simulatedTemperature(const std::string& device, int channel) {
  std::string error;
  const std::optional<sim::Scenario> scenario =
      sim::loadScenarioFile(mlink::test::sourceDir() + "/data/sim/overheat.json", error);
  EXPECT_TRUE(scenario) << error;
  for (const sim::DeviceConfig& d : scenario->devices) {
    // Type and index are two characters joined into a name, so 'A' and '1' match "A1".
    if (std::string{d.type, d.index} != device) continue;
    const sim::Amplifier amp(d.index, std::get<sim::AmplifierConfig>(d.settings));
    // Compares two moments 600,000 apart, so a scenario whose temperature drifts fails here rather
    // than as a puzzling mismatch with the scraped value.
    EXPECT_EQ(amp.temperature(channel, 0), amp.temperature(channel, 600'000));
    return amp.temperature(channel, 0);
  }
  ADD_FAILURE() << device << " is not in the scenario";
  return -1;
}

// Ends the collected processes on scope exit, which also covers the early return of a failed
// ASSERT.
class Children {
 public:
  ~Children() {
    for (pid_t p : pids) test::endChild(p);
  }
  std::vector<pid_t> pids;
};

TEST(MonitorPrometheusTest, PrometheusScrapesTheSimulatorsTemperature) {
  if (!std::filesystem::exists(kPrometheus) || !std::filesystem::exists(kPromtool)) {
    GTEST_SKIP() << "prometheus or promtool is not installed (scripts/setup installs the "
                    "prometheus package)";
  }
  test::TempDir dir;
  const std::uint16_t metricsPort = freeLoopbackPort();
  const std::uint16_t prometheusPort = freeLoopbackPort();
  // Declared after dir and so destroyed before it: the children are ended before the temporary
  // directory that holds their logs and database goes.
  Children children;
  children.pids.push_back(
      spawnLogged({mlink::test::binaryDir() + "/mlink", "--workdir", dir.path().string(),
                   "--sim=" + mlink::test::sourceDir() + "/data/sim/overheat.json", "monitor",
                   "--db", (dir / "h.sqlite").string(), "--round", "1", "--metrics",
                   "127.0.0.1:" + std::to_string(metricsPort)},
                  dir / "mlink.log"));

  const std::string config =
      "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
      "scrape_configs:\n  - job_name: morvaline\n    static_configs:\n"
      "      - targets: ['127.0.0.1:" +
      std::to_string(metricsPort) + "']\n";
  test::writeFile(dir / "prometheus.yml", config);
  children.pids.push_back(
      spawnLogged({kPrometheus, "--config.file=" + (dir / "prometheus.yml").string(),
                   "--storage.tsdb.path=" + (dir / "tsdb").string(),
                   "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                  dir / "prometheus.log"));

  struct Wanted {
    std::string device;
    int channel;  // 1..4
  };
  for (const Wanted& w : {Wanted{"A1", 1}, Wanted{"A3", 2}}) {
    SCOPED_TRACE(w.device + " channel " + std::to_string(w.channel));
    const std::string query = "morvaline_amplifier_temperature_celsius{device=\"" + w.device +
                              "\",channel=\"" + std::to_string(w.channel) + "\"}";
    std::optional<double> scraped;
    // Gives up after a minute: a machine under load may be slow to start
    // Prometheus; this is no measure of speed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!scraped && std::chrono::steady_clock::now() < deadline) {
      if (const auto body = get(prometheusPort, "/api/v1/query", {{"query", query}})) {
        // With exceptions turned off, malformed text yields a discarded value, for which
        // contains() is false, so the loop tries again.
        const nlohmann::json answer = nlohmann::json::parse(*body, nullptr, false);
        // The result array stays empty until a scrape has stored a matching sample.
        if (answer.contains("data") && !answer["data"]["result"].empty()) {
          // Prometheus gives a sample as a pair of timestamp and value, with the value as a
          // string, hence index 1 and stod.
          scraped = std::stod(answer["data"]["result"][0]["value"][1].get<std::string>());
        }
      }
      if (!scraped) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(scraped) << test::readFile(dir / "prometheus.log") << '\n'
                         << test::readFile(dir / "mlink.log");
    // Labels count channels from 1 and the simulator from 0, so channel "2" of A3 is compared with
    // index 1.
    EXPECT_EQ(*scraped, simulatedTemperature(w.device, w.channel - 1));
  }

  // Prometheus's own view of the target, and promtool's of the text.
  const std::optional<std::string> exposition = get(metricsPort, "/metrics");
  ASSERT_TRUE(exposition);
  test::writeFile(dir / "metrics.txt", *exposition);
  // promtool reads the exposition from standard input. It isn't added to children because
  // exitStatusOf waits for it below.
  const pid_t promtool =
      spawnLogged({kPromtool, "check", "metrics"}, dir / "promtool.log", dir / "metrics.txt");
  EXPECT_EQ(exitStatusOf(promtool), 0) << test::readFile(dir / "promtool.log");
  EXPECT_NE(exposition->find("morvaline_bus_exchanges_total "), std::string::npos);
  // Checks only that the series exists for Z2; its value, after the closing brace, isn't looked
  // at.
  EXPECT_NE(exposition->find("morvaline_device_up{device=\"Z2\",type=\"source_controller\"}"),
            std::string::npos);
}

}  // namespace
}  // namespace mlink
