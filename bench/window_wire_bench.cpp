// The bytes the window puts on the wire for a fixed sequence of a
// technician's actions, captured with --capture: a discovery, the state read
// of Z0, a level change, a configuration restore into Z0 and a firmware
// update into A1, on the paced simulated bus behind either interface kind.
// Two builds that run the same sequence must capture the same bytes (see
// bench/window_wire_compare.sh).
//
//   window_wire_bench packet|direct CAPTURE_FILE
//
// It uses only the window's widgets and constructor, so the same file (with
// window_bench_compat.h) builds against an older tree.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/link_registry.h"
#include "link/clock.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include "support/build_paths.h"
#include "window_bench_compat.h"

namespace {

namespace fs = std::filesystem;
using mlink::bench::runLoop;
using mlink::bench::waitFor;

class AnsweringDialogs final : public mlink::Dialogs {
 public:
  std::optional<std::string> chooseFile(mlink::FileDialogId, const std::string&) override {
    return answer;
  }
  void showMessage(const std::string&) override {}
  void showError(const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
  }
  std::optional<std::string> answer;
};

bool fail(const char* what) {
  std::fprintf(stderr, "window_wire_bench: %s\n", what);
  return false;
}

bool runSequence(const std::string& kind, const std::string& capture) {
  char folder[] = "/tmp/mlink-wire-XXXXXX";
  if (mkdtemp(folder) == nullptr) return fail("no folder");
  const fs::path dir = folder;
  std::ofstream(dir / "pelloway.ini") << "ALLOW_CONFIG\r\nALLOW_UPDATE\r\n";
  std::ofstream(dir / "bus.json") << R"({"interface": {"kind": ")" << kind << R"("},
    "devices": [{"address": "Z0"}, {"address": "A1", "channels": 4}],
    "loader": {"device": "A1", "productId": 12}})";
  std::ofstream(dir / "zone.cfg")
      << "Type=Z\r\nSource=2\r\nLevel=10\r\nMic=3\r\nPgm=4\r\nMute=1\r\n"
         "Label1=0\r\nLabel2=1\r\nLabel3=2\r\nLabel4=3\r\nLabel5=4\r\n"
         "Z-Backlight=30\r\nZ-IR=1\r\nZ-Page=1\r\nR-Backlight=30\r\nR-IR=1\r\n";

  mlink::SteadyClock clock;
  const mlink::LinkRequest request{.link = {mlink::LinkType::Sim, (dir / "bus.json").string()},
                                   .chosen = 1,
                                   .capture = capture,
                                   .pace = true};
  std::string error;
  std::unique_ptr<mlink::Link> link = mlink::makeLink(request, clock, error);
  if (!link) return fail(error.c_str());
  AnsweringDialogs dialogs;
  auto form1 = std::make_unique<mlink::ui::TForm1>(std::move(link), request, std::nullopt, clock,
                                                   WindowOptions{dir}, &dialogs);
  auto form2 = std::make_unique<mlink::ui::TForm2>(MLINK_FORM2_OF(*form1), form1.get());
  form1->attachConfigDialog(form2.get());
  form1->show();
  const auto status = [&] { return form1->findChild<QLabel*>("LinkStatus")->text().toStdString(); };
  const auto button = [&](const char* name) { return form1->findChild<QPushButton*>(name); };
  auto* list = form1->findChild<QListWidget*>("ListBox1");

  bool ok = waitFor([&] { return status().rfind("connected: ", 0) == 0; }, 20'000);
  if (!ok) return fail("no interface");
  runLoop(1000);
  button("Button1")->click();
  ok = waitFor([&] { return list->count() == 2 && button("Button1")->isEnabled(); }, 20'000);
  if (!ok) return fail("discovery");
  runLoop(1000);
  list->setCurrentRow(0);  // Z0: its state read
  runLoop(2000);
  form1->findChild<QScrollBar*>("ScrollBar1")->setValue(13);
  runLoop(1000);
  dialogs.answer = (dir / "zone.cfg").string();
  button("Button7")->click();
  runLoop(3000);
  dialogs.answer = mlink::test::sourceDir() + "/data/firmware/demo_pid12.bin";
  button("Button2")->click();
  runLoop(500);
  button("Button3")->click();
  runLoop(500);
  ok = waitFor([&] { return button("Button1")->isEnabled(); }, 60'000);
  if (!ok) return fail("update");
  runLoop(1000);
  form1->close();
  runLoop(500);
  form2.reset();
  form1.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: window_wire_bench packet|direct CAPTURE_FILE\n");
    return 2;
  }
  return runSequence(argv[1], argv[2]) ? 0 : 1;
}
