// The real window on the paced simulated bus, as a technician runs it:
// mlink-sim --pace in its own process behind a pseudo-terminal, the window on
// that terminal through the serial code path, offscreen unless a display is
// named. Shared by the window benchmarks.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <atomic>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/link_registry.h"
#include "link/clock.h"
#include "link/forwarding_link.h"
#include "process_cpu_time.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace mlink::bench {

// CPU seconds another process has used, from /proc/PID/stat; -1 if unknown.
inline double processCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it are plain.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Resident and heap-in-use memory of this process, in bytes.
inline long residentBytes() {
  std::ifstream in("/proc/self/statm");
  long size = 0;
  long resident = 0;
  in >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

inline int secondsFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

// mlink-sim --pace with the demo bus, for as long as the object lives.
class SimProcess {
 public:
  SimProcess() {
    int out[2];
    if (pipe(out) != 0) return;
    const std::string program = mlink::test::binaryDir() + "/mlink-sim";
    pid_ = test::spawnChild([&] {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(program.c_str(), "mlink-sim", "--pace", static_cast<char*>(nullptr));
    });
    close(out[1]);
    // Its first line is the path of the pseudo-terminal.
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10'000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(out[0]);
  }
  ~SimProcess() { stop(); }
  // Ends the simulator now, as a pulled adapter would vanish.
  void stop() {
    test::endChild(pid_);
    pid_ = -1;
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& path() const { return path_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

// Passes everything through and counts what the window asks of the bus.
class CountingLink final : public ForwardingLink {
 public:
  explicit CountingLink(std::unique_ptr<Link> inner) : inner_(std::move(inner)) {}

  std::atomic<long> reads = 0;
  std::atomic<long> writes = 0;
  std::atomic<long> opens = 0;
  std::atomic<long> amplifierPolls = 0;

 protected:
  Link& target() override { return *inner_; }
  const Link& target() const override { return *inner_; }
  void afterRead(std::span<const std::uint8_t>, std::size_t, FtStatus) override { ++reads; }
  void operated(LinkOperation op, std::span<const std::uint32_t>, FtStatus) override {
    if (op == LinkOperation::Open) ++opens;
  }
  void afterWrite(std::span<const std::uint8_t> bytes, std::size_t, FtStatus) override {
    ++writes;
    // The temperature query of channel A starts every amplifier poll.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.find("<A1.R1,t1-") != std::string_view::npos) ++amplifierPolls;
  }

 private:
  std::unique_ptr<Link> inner_;
};

// Both windows on the simulator's terminal, in a working folder of their own.
class PacedWindow {
 public:
  explicit PacedWindow(const SimProcess& sim) : PacedWindow(sim.path()) {}
  // On any simulator's terminal.
  explicit PacedWindow(const std::string& port) {
    std::string error;
    std::unique_ptr<Link> serial =
        makeLink(LinkRequest{.link = {LinkType::Port, port}}, clock_, error);
    if (!serial) {
      std::fprintf(stderr, "no link to %s: %s\n", port.c_str(), error.c_str());
      return;
    }
    link_ = std::make_unique<CountingLink>(std::move(serial));
    // A folder of its own that nobody else can have made or named before.
    std::string name =
        (std::filesystem::temp_directory_path() / "mlink-window-bench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      std::fprintf(stderr, "no working folder: %s\n", std::strerror(errno));
      return;
    }
    workdir_ = name;
    form1_ = std::make_unique<ui::TForm1>(*link_, clock_, SessionOptions{workdir_});
    form2_ = std::make_unique<ui::TForm2>(*form1_, form1_.get());
    form1_->attachConfigDialog(form2_.get());
    form1_->show();
  }
  ~PacedWindow() {
    if (form1_) form1_->close();
    form2_.reset();
    form1_.reset();
    std::error_code ec;
    if (!workdir_.empty()) std::filesystem::remove_all(workdir_, ec);
  }
  PacedWindow(const PacedWindow&) = delete;
  PacedWindow& operator=(const PacedWindow&) = delete;

  bool ok() const { return form1_ != nullptr; }
  ui::TForm1& form() { return *form1_; }
  ui::TForm2& dialog() { return *form2_; }
  CountingLink& link() { return *link_; }

  // Runs the event loop for `ms` milliseconds.
  static void run(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // Runs the event loop until the start-up search has found the interface.
  bool waitForInterface() {
    QElapsedTimer waited;
    waited.start();
    while (form1_->view().link.phase != LinkPhase::Connected) {
      if (waited.elapsed() > 15'000) return false;
      run(100);
    }
    return true;
  }

  // Selects a device as a click on its row does, with its state read.
  void select(DeviceAddress address) {
    form1_->runOnBus([address](WindowSession& w) { w.session().selectDevice(address, true); });
  }

 private:
  SteadyClock clock_;
  std::unique_ptr<CountingLink> link_;
  std::filesystem::path workdir_;
  std::unique_ptr<ui::TForm1> form1_;
  std::unique_ptr<ui::TForm2> form2_;
};

}  // namespace mlink::bench
