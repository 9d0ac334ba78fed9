// How long the window's GUI thread goes without turning its event loop while
// the bus is slow: a timer on the GUI thread fires every 10 ms, and the
// longest gap between two of its ticks, less the 10 ms, is the stall a user
// would feel (no repaint, no click taken). Each case runs the real window on
// mlink-sim --pace behind a pseudo-terminal, or on a serial server that
// accepts and never answers, and acts through the window's own controls.
//
//   window_stall_bench            every case
//   window_stall_bench NAME...    the cases whose names start with NAME
//
// It uses only the window's widgets and constructor, so the same file (with
// window_bench_compat.h) builds against an older tree for a before/after
// comparison.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/link_registry.h"
#include "link/clock.h"
#include "support/child_process.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "support/build_paths.h"
#include "window_bench_compat.h"

namespace {

namespace fs = std::filesystem;
using mlink::bench::runLoop;
using mlink::bench::waitFor;

// The longest time between two ticks of a 10 ms timer on the GUI thread.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    longest_ = 0;
    timer_.start();
  }
  // The longest stall in milliseconds since start().
  double stop() {
    timer_.stop();
    return std::max(0.0, static_cast<double>(longest_) / 1e6 - kTickMs);
  }

 private:
  static constexpr int kTickMs = 10;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

// mlink-sim --pace on a scenario, for as long as the object lives.
class Sim {
 public:
  explicit Sim(const std::string& scenario) {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string program = mlink::test::binaryDir() + "/mlink-sim";
    pid_ = mlink::test::spawnChild([&] {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(program.c_str(), "mlink-sim", "--pace", "--scenario", scenario.c_str(),
            static_cast<char*>(nullptr));
    });
    close(out[1]);
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10'000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(out[0]);
  }
  ~Sim() { mlink::test::endChild(pid_); }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

// A serial server that takes every connection and never says a word.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int client = accept(fd_, nullptr, nullptr);
        if (client >= 0) clients_.push_back(client);
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    if (accepting_.joinable()) accepting_.join();
    for (int c : clients_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread accepting_;
  std::vector<int> clients_;
};

class AnsweringDialogs final : public mlink::Dialogs {
 public:
  std::optional<std::string> chooseFile(mlink::FileDialogId, const std::string&) override {
    return answer;
  }
  void showMessage(const std::string&) override {}
  void showError(const std::string&) override {}
  std::optional<std::string> answer;
};

// The window in a working folder of its own, on `request`.
class Window {
 public:
  Window(const fs::path& workdir, const mlink::LinkRequest& request) {
    std::string error;
    std::unique_ptr<mlink::Link> link = mlink::makeLink(request, clock_, error);
    if (!link) {
      std::fprintf(stderr, "no link: %s\n", error.c_str());
      return;
    }
    form1_ = std::make_unique<mlink::ui::TForm1>(std::move(link), request, std::nullopt, clock_,
                                                 WindowOptions{workdir}, &dialogs);
    form2_ = std::make_unique<mlink::ui::TForm2>(MLINK_FORM2_OF(*form1_), form1_.get());
    form1_->attachConfigDialog(form2_.get());
    form1_->show();
  }
  ~Window() {
    if (form1_) form1_->close();
    runLoop(200);
    form2_.reset();
    form1_.reset();
  }
  bool ok() const { return form1_ != nullptr; }
  std::string status() {
    auto* label = form1_->findChild<QLabel*>("LinkStatus");
    return label ? label->text().toStdString() : std::string();
  }
  bool waitForStatus(const std::string& start, int ms = 20'000) {
    return waitFor([&] { return status().rfind(start, 0) == 0; }, ms);
  }
  QPushButton* button(const char* name) { return form1_->findChild<QPushButton*>(name); }
  QListWidget* list() { return form1_->findChild<QListWidget*>("ListBox1"); }
  int rows() { return list()->count(); }
  // Discovery, then the rows it found once they show.
  bool discover(int expected) {
    button("Button1")->click();
    return waitFor([&] { return rows() == expected; }, 20'000) &&
           waitFor([&] { return button("Button1")->isEnabled(); }, 20'000);
  }
  void select(int row) { list()->setCurrentRow(row); }

  AnsweringDialogs dialogs;

 private:
  mlink::SteadyClock clock_;
  std::unique_ptr<mlink::ui::TForm1> form1_;
  std::unique_ptr<mlink::ui::TForm2> form2_;
};

struct Case {
  const char* name;
  std::function<double(const fs::path& dir)> run;
};

// Runs `action` inside the event loop and measures for `ms` from then on.
double measure(const std::function<void()>& action, int ms) {
  StallMeter meter;
  meter.start();
  QTimer::singleShot(0, action);
  runLoop(ms);
  return meter.stop();
}

std::string writeScenario(const fs::path& dir, const char* name, const char* json) {
  const fs::path path = dir / name;
  std::ofstream(path) << json;
  return path.string();
}

constexpr const char* kQuietDemo = R"({"interface": {"kind": "packet"},
  "devices": [{"address": "Z0"}, {"address": "Z2"}, {"address": "A1", "channels": 4},
              {"address": "A3", "channels": 2}, {"address": "S5"}]})";

double onDemo(const fs::path& dir, const std::function<double(Window&)>& act,
              const char* scenario = kQuietDemo) {
  Sim sim(writeScenario(dir, "bus.json", scenario));
  if (sim.path().empty()) return -1;
  Window w(dir, mlink::LinkRequest{.link = {mlink::LinkType::Port, sim.path()}, .chosen = 1});
  if (!w.ok() || !w.waitForStatus("connected: ")) return -1;
  return act(w);
}

const std::vector<Case> kCases = {
    {"idle, connected",
     [](const fs::path& dir) { return onDemo(dir, [](Window&) { return measure([] {}, 5000); }); }},
    {"select a source controller",
     [](const fs::path& dir) {
       return onDemo(dir, [](Window& w) {
         if (!w.discover(5)) return -1.0;
         return measure([&] { w.select(0); }, 2500);
       });
     }},
    {"select a device that stopped answering",
     [](const fs::path& dir) {
       // Z2 answers the discovery's probe and nothing after it.
       return onDemo(
           dir,
           [](Window& w) {
             if (!w.discover(5)) return -1.0;
             return measure([&] { w.select(1); }, 2500);
           },
           R"({"interface": {"kind": "packet"},
             "devices": [{"address": "Z0"}, {"address": "Z2"},
                         {"address": "A1", "channels": 4}, {"address": "A3", "channels": 2},
                         {"address": "S5"}],
             "lineFaults": {"answers": [{"fault": "drop", "device": "Z2", "first": 2}]}})");
     }},
    {"discover, empty bus",
     [](const fs::path& dir) {
       return onDemo(
           dir, [](Window& w) { return measure([&] { w.button("Button1")->click(); }, 3500); },
           R"({"interface": {"kind": "packet"}, "devices": []})");
     }},
    {"discover, demo bus",
     [](const fs::path& dir) {
       return onDemo(
           dir, [](Window& w) { return measure([&] { w.button("Button1")->click(); }, 3000); });
     }},
    {"search on a raw TCP server that never answers",
     [](const fs::path& dir) {
       SilentServer server;
       Window w(dir,
                mlink::LinkRequest{.link = {mlink::LinkType::Tcp, server.address()}, .chosen = 1});
       if (!w.ok()) return -1.0;
       return measure([] {}, 5000);
     }},
    {"search on an RFC 2217 server that never answers",
     [](const fs::path& dir) {
       SilentServer server;
       Window w(dir, mlink::LinkRequest{.link = {mlink::LinkType::Rfc2217, server.address()},
                                        .chosen = 1});
       if (!w.ok()) return -1.0;
       return measure([] {}, 5000);
     }},
    {"product-id wait of an update",
     [](const fs::path& dir) {
       std::ofstream(dir / "pelloway.ini") << "ALLOW_UPDATE\r\n";
       return onDemo(
           dir,
           [](Window& w) {
             w.dialogs.answer = mlink::test::sourceDir() + "/data/firmware/demo_pid12.bin";
             w.button("Button2")->click();
             runLoop(300);
             return measure([&] { w.button("Button3")->click(); }, 4000);
           },
           R"({"interface": {"kind": "packet"},
             "devices": [{"address": "Z0"}, {"address": "A1", "channels": 4}],
             "loader": {"device": "A1", "productId": 12, "powerOnDelayMs": 3000}})");
     }},
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::printf("%-50s %s\n", "case", "longest stall of the GUI thread");
  for (const Case& c : kCases) {
    bool chosen = argc < 2;
    for (int i = 1; i < argc; ++i) {
      if (std::string(c.name).rfind(argv[i], 0) == 0) chosen = true;
    }
    if (!chosen) continue;
    char folder[] = "/tmp/mlink-stall-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const double ms = c.run(folder);
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ms < 0) {
      std::printf("%-50s (did not run)\n", c.name);
    } else {
      std::printf("%-50s %7.1f ms\n", c.name, ms);
    }
    std::fflush(stdout);
  }
  return 0;
}
