// mlink-sim: the simulated bus behind a pseudo-terminal. It prints the
// terminal's path; `mlink --port PATH ...` (or the window) then runs the real
// serial code against it.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "mlink_version.h"
#include "sim/default_scenario.h"
#include "sim/pty_server.h"
#include "sim/scenario.h"
#include "sim/truth.h"

namespace {

namespace fs = std::filesystem;
using namespace mlink::sim;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void printLine(const std::string& line) {
  // One write per line, so lines from the server's thread never interleave.
  const std::string out = line + '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
}

// Points `link` at `target`, replacing an older symbolic link in one step.
bool makeLink(const fs::path& link, const std::string& target, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(link, ec);
  if (fs::exists(st) && !fs::is_symlink(st)) {
    error = "--link " + link.string() + ": exists and is not a symbolic link; not replacing it";
    return false;
  }
  const fs::path temporary = link.string() + ".mlink-sim-" + std::to_string(::getpid());
  fs::remove(temporary, ec);
  fs::create_symlink(target, temporary, ec);
  if (!ec) fs::rename(temporary, link, ec);
  if (ec) {
    // The clean-up must not overwrite why it failed.
    error = "--link " + link.string() + ": " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

void removeLink(const fs::path& link, const std::string& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target) {
    fs::remove(link, ec);
  }
}

}  // namespace

namespace {

int runProgram(int argc, char** argv) {
  CLI::App app{"Morvaline Link bus simulator: a simulated bus behind a pseudo-terminal",
               "mlink-sim"};
  // One line for a usage error, as mlink gives it.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("mlink-sim: ") + e.what() + " (mlink-sim --help lists the options)\n";
  });
  app.set_version_flag("--version", std::string("mlink-sim ") + mlink::kVersion);
  std::string scenarioPath;
  std::string linkPath;
  bool pace = false;
  bool verbose = false;
  std::string truthPath;
  app.add_option("--scenario", scenarioPath, "scenario file (default: the built-in demo bus)");
  app.add_flag("--pace", pace,
               "send bytes at the pace of a 9600-baud line, devices answer after a moment");
  app.add_option("--link", linkPath,
                 "make a symbolic link PATH to the pseudo-terminal (removed at exit)");
  app.add_flag("-v,--verbose", verbose, "print the bus traffic on standard error");
  app.add_option("--truth", truthPath,
                 "write the devices' true state as JSON to FILE at exit and on SIGUSR1");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  std::string error;
  std::optional<Scenario> scenario = scenarioPath.empty()
                                         ? std::optional<Scenario>(defaultScenario())
                                         : loadScenarioFile(scenarioPath, error);
  if (!scenario) {
    std::cerr << "mlink-sim: " << error << '\n';
    return kExitUsage;
  }
  if (scenario->interface.type == InterfaceType::Direct && scenario->loader &&
      scenario->loader->powerOn == LoaderPowerOn::Update) {
    std::cerr
        << "mlink-sim: note: a pseudo-terminal does not show the switch to even parity, so this "
           "loader never starts here; give it \"powerOn\": \"start\" to update over a direct "
           "adapter\n";
  }

  // The server's thread must not take the signals: the main thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  sigaddset(&stopSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  PtyServer server(*scenario, pace);
  if (verbose) server.setTrace(printLine);
  const fs::path link = linkPath;
  server.setUnplugged([&link, &server] {
    printLine("mlink-sim: the simulated adapter was unplugged; waiting for the end (Ctrl+C)");
    if (!link.empty()) removeLink(link, server.slavePath());
  });
  if (!server.start(error)) {
    std::cerr << "mlink-sim: " << error << '\n';
    return kExitFailed;
  }
  if (!link.empty() && !makeLink(link, server.slavePath(), error)) {
    server.stop();
    std::cerr << "mlink-sim: " << error << '\n';
    return kExitUsage;
  }
  std::cout << server.slavePath() << std::endl;

  // The truth is written whole each time, so a reader never sees half a file.
  const auto writeTruth = [&] {
    if (truthPath.empty()) return;
    std::string problem;
    if (!server.withBus([&](SimBus& bus) { return writeTruthFile(bus, truthPath, problem); })) {
      printLine("mlink-sim: " + problem);
    }
  };
  int signal = 0;
  for (;;) {
    sigwait(&stopSignals, &signal);
    if (signal != SIGUSR1) break;
    writeTruth();
  }
  writeTruth();
  server.stop();
  if (!link.empty()) removeLink(link, server.slavePath());
  if (verbose) printLine("mlink-sim: stopped");
  return kExitOk;
}

}  // namespace

// Whatever escapes (memory exhausted, a library's exception) ends the
// program with one line and status 1, not with an abort.
int main(int argc, char** argv) {
  try {
    return runProgram(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "mlink-sim: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "mlink-sim: an unexpected error\n";
  }
  return 1;
}
