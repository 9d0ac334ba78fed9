// morvaline-link: the desktop application. Without link options it looks
// for the first FTDI adapter; --sim runs it on the built-in demo bus.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "app/link_registry.h"
#include "link/clock.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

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

}  // namespace

int main(int argc, char** argv) {
  Application application(argc, argv);  // takes Qt's own options out of argv

  CLI::App cli{"Morvaline Link: service tool for installed audio systems", "morvaline-link"};
  mlink::LinkRequest linkOptions;
  std::string workdir = ".";
  mlink::addLinkOptions(cli, linkOptions);
  cli.add_option("--workdir", workdir,
                 "working folder with pelloway.ini, the name list and states.txt");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : kExitUsage;
  }

  try {
    mlink::SteadyClock clock;
    std::string error;
    std::unique_ptr<mlink::Link> link = mlink::makeLink(linkOptions, clock, error);
    if (!link) {
      std::cerr << "morvaline-link: " << error << '\n';
      QMessageBox::critical(nullptr, "Morvaline Link", QString::fromStdString(error));
      return kExitUsage;
    }

    mlink::ui::TForm1 Form1(*link, clock, mlink::AppOptions{workdir});
    mlink::ui::TForm2 Form2(Form1.app(), &Form1);
    Form1.attachConfigDialog(&Form2);
    Form1.show();
    return application.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Morvaline Link", QString::fromUtf8(e.what()));
    return 1;
  }
}
