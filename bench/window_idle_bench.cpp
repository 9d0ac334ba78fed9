// CPU time of the real window process sitting idle with an amplifier page
// polling on the paced demo bus: the Qt window with its timers, widget
// refreshes and painting (offscreen unless a display is named). Prints the
// CPU seconds of the idle period and how often the amplifier was polled.
// MLINK_BENCH_IDLE_SECONDS shortens the default minute.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "link/clock.h"
#include "process_cpu_time.h"
#include "sim/sim_link_factory.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

using mlink::bench::cpuSeconds;

// Passes everything through and counts the amplifier polls (the temperature
// query of channel A) among the frames written.
class CountingLink final : public mlink::Link {
 public:
  explicit CountingLink(std::unique_ptr<mlink::Link> inner) : inner_(std::move(inner)) {}
  mlink::FtStatus open(int n) override { return inner_->open(n); }
  mlink::FtStatus close() override { return inner_->close(); }
  mlink::FtStatus read(std::uint8_t* b, std::size_t w, std::size_t& g) override {
    return inner_->read(b, w, g);
  }
  mlink::FtStatus write(const std::uint8_t* d, std::size_t n, std::size_t& w) override {
    if (std::string(reinterpret_cast<const char*>(d), n).rfind("<A1.R1,t1-", 0) == 0) ++polls;
    return inner_->write(d, n, w);
  }
  mlink::FtStatus resetDevice() override { return inner_->resetDevice(); }
  mlink::FtStatus setBaudRate(std::uint32_t b) override { return inner_->setBaudRate(b); }
  mlink::FtStatus setDataCharacteristics(std::uint8_t d, std::uint8_t s, std::uint8_t p) override {
    return inner_->setDataCharacteristics(d, s, p);
  }
  mlink::FtStatus setFlowControl(std::uint16_t f, std::uint8_t on, std::uint8_t off) override {
    return inner_->setFlowControl(f, on, off);
  }
  mlink::FtStatus purge(std::uint32_t m) override { return inner_->purge(m); }
  mlink::FtStatus setTimeouts(std::uint32_t r, std::uint32_t w) override {
    return inner_->setTimeouts(r, w);
  }
  int polls = 0;

 private:
  std::unique_ptr<mlink::Link> inner_;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const char* secondsText = std::getenv("MLINK_BENCH_IDLE_SECONDS");
  const int idleSeconds = secondsText != nullptr ? std::max(1, std::atoi(secondsText)) : 60;

  mlink::SteadyClock clock;
  std::string error;
  std::unique_ptr<mlink::Link> sim = mlink::makeSimLink("", true, clock, error);
  if (!sim) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  CountingLink counting(std::move(sim));
  mlink::Link* link = &counting;
  const std::filesystem::path workdir =
      std::filesystem::temp_directory_path() / ("mlink-window-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(workdir);

  {
    mlink::ui::TForm1 form(*link, clock, mlink::AppOptions{workdir});
    mlink::ui::TForm2 form2(form.app(), &form);
    form.attachConfigDialog(&form2);
    form.show();

    // Let the start-up search find the interface, then select amplifier A1
    // with its state read, as a click in the device list does.
    QTimer::singleShot(1000, [&] {
      form.app().selectDevice(mlink::DeviceAddress{'A', '1'}, true);
      form.refresh();
    });
    double startCpu = 0;
    QElapsedTimer wall;
    QTimer::singleShot(1500, [&] {
      startCpu = cpuSeconds();
      wall.start();
    });
    QTimer::singleShot(1500 + idleSeconds * 1000, [&] { application.quit(); });
    application.exec();
    const double cpu = cpuSeconds() - startCpu;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf(
        "window idle with amplifier A1 polling: %.3f s CPU in %.1f s wall (%.2f %%), %d polls\n",
        cpu, seconds, 100.0 * cpu / seconds, counting.polls);
  }
  std::error_code ec;
  std::filesystem::remove_all(workdir, ec);
  return 0;
}
