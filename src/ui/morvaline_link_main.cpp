// morvaline-link: the desktop application. Without link options it uses the
// connection that last found an interface, or else looks for the first FTDI
// adapter; --sim runs it on the built-in demo bus.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/connection.h"
#include "app/link_registry.h"
#include "app/user_folder.h"
#include "link/clock.h"
#include "mlink_version.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/start_connection.h"

namespace {

constexpr int kExitUsage = 2;

// An exception that a handler lets through is shown, and the program goes
// on: the technician keeps the window, the log and the open interface.
class Application final : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      QMessageBox::critical(activeWindow(), "Morvaline Link", QString::fromUtf8(e.what()));
    }
    return false;
  }
};

// --help and --version answer without a display (scripts, manual pages);
// QApplication would end the program first when there is none.
bool asksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h" || arg == "--version") return true;
  }
  return false;
}

}  // namespace

namespace {

int runProgram(int argc, char** argv) {
  CLI::App cli{"Morvaline Link: service tool for installed audio systems", "morvaline-link"};
  mlink::setOneLineUsageErrors(cli, "morvaline-link");
  cli.set_version_flag("--version", std::string("morvaline-link ") + mlink::kVersion);
  mlink::ui::WindowOptions options;
  mlink::ui::addWindowOptions(cli, options);
  if (asksForHelpOrVersion(argc, argv)) {
    try {
      cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
      return cli.exit(e) == 0 ? 0 : kExitUsage;
    }
  }

  Application application(argc, argv);  // takes Qt's own options out of argv
  QGuiApplication::setDesktopFileName(mlink::kDesktopId);
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : kExitUsage;
  }
  std::string workdir = options.workdir;
  if (options.userFolder) {
    const mlink::UserFolder folder = mlink::openUserFolder(
        std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), mlink::demoDataFolders());
    if (!folder.error.empty()) {
      std::cerr << "morvaline-link: " << folder.error << '\n';
      QMessageBox::critical(nullptr, "Morvaline Link", QString::fromStdString(folder.error));
      return 1;
    }
    if (!folder.notice.empty()) std::cerr << "morvaline-link: " << folder.notice << '\n';
    workdir = folder.folder.string();
  }

  try {
    mlink::SteadyClock clock;
    const std::optional<std::filesystem::path> memoryFile =
        mlink::connectionMemoryPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    const mlink::ConnectionMemory memory =
        memoryFile ? mlink::loadConnectionMemory(*memoryFile) : mlink::ConnectionMemory{};
    mlink::ui::StartLink start = mlink::ui::makeStartLink(options.link, memory, clock);
    // A remembered connection that cannot be made any more must not keep
    // the window from starting: one line here, one in the log.
    if (!start.notice.empty()) std::cerr << "morvaline-link: " << start.notice << '\n';
    if (!start.link) {
      std::cerr << "morvaline-link: " << start.error << '\n';
      QMessageBox::critical(nullptr, "Morvaline Link", QString::fromStdString(start.error));
      return kExitUsage;
    }

    mlink::ui::TForm1 Form1(std::move(start.link), start.request, memoryFile, clock,
                            mlink::SessionOptions{workdir});
    if (!start.notice.empty()) Form1.addToLog(start.notice);
    mlink::ui::TForm2 Form2(Form1, &Form1);
    Form1.attachConfigDialog(&Form2);
    Form1.show();
    return application.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Morvaline Link", QString::fromUtf8(e.what()));
    return 1;
  }
}

}  // namespace

// Whatever escapes (memory exhausted, a library's exception) ends the
// program with one line and status 1, not with an abort.
int main(int argc, char** argv) {
  try {
    return runProgram(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "morvaline-link: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "morvaline-link: an unexpected error\n";
  }
  return 1;
}
