// The main window and its dialog on the in-process demo bus, for the Qt
// tests (offscreen).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/link_registry.h"
#include "link/clock.h"
#include "sim/sim_link.h"
#include "support/temp_dir.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace mlink::ui {

// Waits until the start-up search of the window has found an interface.
inline bool waitForInterface(TForm1& form1) {
  return QTest::qWaitFor([&form1] { return form1.view().link.phase == LinkPhase::Connected; },
                         5000);
}

// The session itself, for a look that the window does not show (pending
// changes, the poll state): `look` runs on the bus thread.
template <typename T>
T onBus(TForm1& form1, const std::function<T(BusSession&)>& look) {
  T result{};
  form1.runOnBus([&](WindowSession& w) { result = look(w.session()); });
  return result;
}

// Waits until a timer's handler has run `count` more times on the bus
// thread: a span of the session's own ticks, which a loaded machine
// stretches, where a fixed wait would cut it short.
inline bool waitForTimerRuns(TForm1& form1, TimerId id, std::uint64_t count) {
  const auto runs = [&] {
    return onBus<std::uint64_t>(form1, [id](BusSession& s) { return s.timerRuns(id); });
  };
  const std::uint64_t until = runs() + count;
  return QTest::qWaitFor([&] { return runs() >= until; }, 30000);
}

}  // namespace mlink::ui

namespace mlink::test {

// Answers file dialogs from a script (none left: cancel) and keeps what was
// asked and shown.
class AnsweringDialogs final : public Dialogs {
 public:
  std::optional<std::string> chooseFile(FileDialogId id, const std::string&) override {
    asked.push_back(id);
    if (answers.empty()) return std::nullopt;
    std::string a = answers.front();
    answers.pop_front();
    return a;
  }
  void showMessage(const std::string& text) override { messages.push_back(text); }
  void showError(const std::string& text) override { errors.push_back(text); }

  std::deque<std::string> answers;
  std::vector<FileDialogId> asked;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

// The program's QApplication, made before its first test and destroyed after
// the last one (never during static destruction, which Qt does not survive).
// Every Qt test file includes this header, and the test files of a program
// share the one environment that it registers. A test of the window at another
// scale sets QT_SCALE_FACTOR at start-up, in a program of its own.
class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[8] = "ui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline const ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct WindowFixture {
  TempDir dir;
  SteadyClock clock;
  std::unique_ptr<Link> link;
  std::unique_ptr<ui::TForm1> form1;
  std::unique_ptr<ui::TForm2> form2;

  // Creates both windows in the working folder, on the demo bus or on the
  // scenario file given.
  void open(const std::string& scenario = {}) { openOn({LinkType::Sim, scenario}); }
  // The same on any link (a device node: mlink-sim's terminal).
  void openOn(const LinkSpec& spec) {
    std::string error;
    link = makeLink(LinkRequest{.link = spec}, clock, error);
    ASSERT_TRUE(link) << error;
    form1 = std::make_unique<ui::TForm1>(*link, clock, SessionOptions{dir.path()});
    form2 = std::make_unique<ui::TForm2>(*form1, form1.get());
    form1->attachConfigDialog(form2.get());
    form1->show();
    form1->settle();
  }

  ~WindowFixture() {
    if (form1) form1->close();
    form2.reset();
    form1.reset();
  }

  // Waits until the start-up search has found the interface.
  bool waitForInterface() { return ui::waitForInterface(*form1); }
  // "Discover Devices", then a click on the list's row `row`.
  void discoverAndSelect(int row) {
    QTest::mouseClick(find<QAbstractButton>("Button1"), Qt::LeftButton);
    settle();
    selectRow(row);
  }
  // A click on the device list's row `row`.
  void selectRow(int row) {
    auto* list = find<QListWidget>("ListBox1");
    ASSERT_GT(list->count(), row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
    settle();
    ASSERT_EQ(form1->view().model.devices.selectedRow, row);
  }

  // Waits until the bus thread has run every event posted so far, and the
  // window shows the result.
  void settle() { form1->settle(); }
  // Runs `job` on the bus thread (the only thread that may touch the link,
  // the simulated bus behind it and the session) and waits for it.
  void onBus(const std::function<void(WindowSession&)>& job) { form1->runOnBus(job); }
  // A look at the session, on the bus thread.
  template <typename Look>
  auto session(Look look) {
    std::optional<std::invoke_result_t<Look, BusSession&>> result;
    onBus([&](WindowSession& w) { result.emplace(look(w.session())); });
    return *result;
  }
  // A look at (or a change of) the simulated bus behind the window, on the
  // bus thread, which drives it.
  template <typename Look>
  auto sim(Look look) {
    std::optional<std::invoke_result_t<Look, SimBus&>> result;
    onBus([&](WindowSession&) { result.emplace(look(dynamic_cast<SimLink&>(*link).bus())); });
    return *result;
  }

  template <typename T>
  T* find(const char* name, QWidget* in = nullptr) {
    return (in ? in : form1.get())->findChild<T*>(name);
  }
};

// Every caption in a window has the room it needs: labels and buttons get
// at least their size hint, and every tab of the page control shows its
// whole text.
inline std::vector<std::string> clippedCaptions(QWidget* window) {
  std::vector<std::string> clipped;
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (label->contentsRect().width() < needed || label->height() < label->sizeHint().height()) {
      clipped.push_back("label " + label->text().toStdString());
    }
  }
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!b->isVisibleTo(window) || b->text().isEmpty()) continue;
    if (b->width() < b->sizeHint().width() || b->height() < b->minimumSizeHint().height()) {
      clipped.push_back("button " + b->text().toStdString());
    }
  }
  for (QTabBar* bar : window->findChildren<QTabBar*>()) {
    for (int i = 0; i < bar->count(); ++i) {
      if (!bar->isTabVisible(i)) continue;
      const int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
      if (bar->tabRect(i).width() < needed)
        clipped.push_back("tab " + bar->tabText(i).toStdString());
    }
  }
  for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
    if (!edit->isVisibleTo(window) || edit->text().isEmpty() || !edit->isReadOnly()) continue;
    const int needed = edit->fontMetrics().horizontalAdvance(edit->text());
    // Read-only fields with fixed texts ("offline", "ch A") must show them.
    if (edit->text().size() < 12 && edit->width() < needed + 8) {
      clipped.push_back("field " + edit->text().toStdString());
    }
  }
  return clipped;
}

}  // namespace mlink::test
