// The real window on the paced simulated bus, as a technician runs it:
// mlink-sim --pace in its own process behind a pseudo-terminal, the window on
// that terminal through the serial code path, offscreen unless a display is
// named. Shared by the window benchmarks.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/link_registry.h"
#include "link/clock.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace mlink::bench {

// CPU seconds (user and system) this process has used.
inline double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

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
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string program = std::string(MLINK_BINARY_DIR) + "/mlink-sim";
      execl(program.c_str(), "mlink-sim", "--pace", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // Its first line is the path of the pseudo-terminal.
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10'000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    close(out[0]);
  }
  ~SimProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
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
class CountingLink final : public Link {
 public:
  explicit CountingLink(std::unique_ptr<Link> inner) : inner_(std::move(inner)) {}
  FtStatus open(int n) override { return inner_->open(n); }
  FtStatus close() override { return inner_->close(); }
  FtStatus read(std::uint8_t* b, std::size_t w, std::size_t& g) override {
    ++reads;
    return inner_->read(b, w, g);
  }
  FtStatus write(const std::uint8_t* d, std::size_t n, std::size_t& w) override {
    // The temperature query of channel A starts every amplifier poll.
    if (std::string(reinterpret_cast<const char*>(d), n).find("<A1.R1,t1-") != std::string::npos) {
      ++amplifierPolls;
    }
    ++writes;
    return inner_->write(d, n, w);
  }
  FtStatus resetDevice() override { return inner_->resetDevice(); }
  FtStatus setBaudRate(std::uint32_t b) override { return inner_->setBaudRate(b); }
  FtStatus setDataCharacteristics(std::uint8_t d, std::uint8_t s, std::uint8_t p) override {
    return inner_->setDataCharacteristics(d, s, p);
  }
  FtStatus setFlowControl(std::uint16_t f, std::uint8_t on, std::uint8_t off) override {
    return inner_->setFlowControl(f, on, off);
  }
  FtStatus purge(std::uint32_t m) override { return inner_->purge(m); }
  FtStatus setTimeouts(std::uint32_t r, std::uint32_t w) override {
    return inner_->setTimeouts(r, w);
  }
  std::string openProblem() const override { return inner_->openProblem(); }

  long reads = 0;
  long writes = 0;
  long amplifierPolls = 0;

 private:
  std::unique_ptr<Link> inner_;
};

// Both windows on the simulator's terminal, in a working folder of their own.
class PacedWindow {
 public:
  explicit PacedWindow(const SimProcess& sim) {
    std::string error;
    std::unique_ptr<Link> serial =
        makeLink(LinkRequest{.option = "--port", .value = sim.path()}, clock_, error);
    if (!serial) {
      std::fprintf(stderr, "no link to %s: %s\n", sim.path().c_str(), error.c_str());
      return;
    }
    link_ = std::make_unique<CountingLink>(std::move(serial));
    workdir_ = std::filesystem::temp_directory_path() /
               ("mlink-window-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(workdir_);
    form1_ = std::make_unique<ui::TForm1>(*link_, clock_, AppOptions{workdir_});
    form2_ = std::make_unique<ui::TForm2>(form1_->app(), form1_.get());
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
    while (!form1_->app().timers().running(TimerId::Com)) {
      if (waited.elapsed() > 15'000) return false;
      run(100);
    }
    return true;
  }

  // Selects a device as a click on its row does, with its state read.
  void select(DeviceAddress address) {
    form1_->app().selectDevice(address, true);
    form1_->refresh();
  }

 private:
  SteadyClock clock_;
  std::unique_ptr<CountingLink> link_;
  std::filesystem::path workdir_;
  std::unique_ptr<ui::TForm1> form1_;
  std::unique_ptr<ui::TForm2> form2_;
};

}  // namespace mlink::bench
