#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bus_thread.h"
#include "app/connection.h"
#include "app/window_session.h"
#include "link/clock.h"
#include "link/link.h"
#include "session/bus_session.h"
#include "session/dialogs.h"
#include "ui/control_binding.h"
#include "ui/elided_label.h"
#include "ui/log_view.h"
#include "ui/logo_widget.h"
#include "ui/qt_dialogs.h"

namespace mlink::ui {

class BusMonitor;
class InstallationWindow;
class TForm2;
class ConnectionDialog;

inline constexpr const char* kMainWindowCaption = "Morvaline Link  0.1";

// Form1, the main window: device list, device pages, the "Update" page, the
// log and the link's status line. A thin shell over the bus thread: each
// handler posts its event to the thread's session and returns; the thread's
// views, log lines and questions come back through the event loop, so the
// window never waits for the link.
class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // Starts the bus thread with its session on `link`, made from `request`
  // without its capture (the window runs that one across every switch of
  // connection), and runs the window's creation there (settings file,
  // lists, start-up search). The connection dialog may replace the link later; the last one
  // that found an interface is remembered in `memoryFile` (none: nothing is
  // remembered). `dialogs` answers the file dialogs and messages; none:
  // Qt's own.
  TForm1(std::unique_ptr<Link> link, LinkRequest request,
         std::optional<std::filesystem::path> memoryFile, Clock& clock, SessionOptions options,
         Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
  // The same on a link that the caller keeps (until it is replaced by one the
  // technician chooses), with nothing remembered. The caller touches it only
  // through runOnBus while the window lives.
  TForm1(Link& link, Clock& clock, SessionOptions options, Dialogs* dialogs = nullptr,
         QWidget* parent = nullptr);
  // Ends the bus thread after the events posted so far; a session the window
  // has not closed yet is closed there (name list included).
  ~TForm1() override;

  void attachConfigDialog(TForm2* form2);
  // The last view of the session that reached the window.
  const SessionView& view() const { return view_; }
  Dialogs& dialogs() { return *dialogs_; }
  // Posts an event to the bus thread and returns at once. With `locks`, the
  // link's controls are off until it has run: an operation that other
  // clicks must not follow into (a discovery, a restore, an update).
  std::uint64_t post(BusThread::Job job, bool locks = false);
  // A user's change of a setting's control, for the poll cycle to send:
  // every control of a setting reaches the bus this way.
  void change(SettingRef ref, int position);
  // Whether the link's controls are off now.
  bool linkLocked() const { return linkLocked_; }
  // Adds a control that can put bytes on the link or change the selection:
  // it is disabled while a firmware update or another long operation holds
  // the link.
  void addLinkControl(QWidget* control);
  // Puts a button of another window's way on the status line, before
  // "Connection...": the specified controls keep their places.
  void addToStatusLine(QPushButton* button);
  // For tests: runs `job` on the bus thread, waits for it and shows what it
  // produced (answering the questions it asks meanwhile).
  void runOnBus(const std::function<void(WindowSession&)>& job);
  // Adds a line to the session's log, in its order, without waiting.
  void addToLog(std::string line);
  // For tests: waits until every event posted so far has run, and shows it,
  // the log's line count and device filter included.
  void settle();
  // Takes what the bus thread produced and shows it.
  void takeFromBus();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void Button1Click();
  void ListBox1Click(int row);
  void PageControl1Change(int index);
  void Edit2Change(const QString& text);
  void Edit3Change(const QString& text);
  void Edit4Change(const QString& text);
  void Button5Click();
  void Button6Click();
  void Button7Click();
  void Button2Click();
  void Button4Click();
  void Edit12Change(const QString& text);
  void Button8Click();
  // Unit1_update.cpp: the update, and the log's menu.
  void Button3Click();
  void SaveLogClick();
  void CaptureClick(bool checked);
  // Unit1_connection.cpp: the status line's buttons.
  void ConnectClick();
  void SearchAgainClick();

 private:
  // Builds the status line under the log.
  QLayout* buildStatusLine();
  QHBoxLayout* statusLine_ = nullptr;
  void wireConnections();
  // The link's state in the status line, and whether "Search again" can run.
  void showLinkState(const LinkState& state);
  void showSearchAgain(LinkPhase phase);
  void connectTo(const LinkSpec& link);
  void appendLog(const std::string& line);
  // Shows a view: the whole model when the bus thread has caught up with
  // the window's events, else only what the user cannot be changing (so a
  // view taken before a drag does not move the bar back).
  void showView(const SessionView& view);
  // Copies the last view's model into the widgets, with their signals
  // blocked; the controls the user changes only with `userControls`.
  void refresh(bool userControls = true);
  // Enables the link's controls, or disables them while an update or a long
  // operation holds the link; only on a change.
  void applyLinkLock();
  QWidget* buildSourcePage();
  QWidget* buildAmplifierPage();
  QWidget* buildSequencerPage();
  QWidget* buildUpdatePage();
  // Keeps the window at least at the size its controls need: the design's
  // 535 x 384 where the font allows, larger where a caption needs the room.
  // Beyond it the device list and the log take the room.
  void fitWindow();
  // Unit1_keyboard.cpp: the Tab order, the arrow keys of the bars, the
  // shortcuts, the context menus' keys and the names a screen reader reads.
  void wireKeyboard();
  // An arrow key on a bar or fader; false for the keys it leaves to Qt.
  static bool moveBarByKey(QAbstractSlider* bar, int key);
  // The size and the log's height of the last time (Unit1_keyboard.cpp).
  void restoreLayout();
  void saveLayout();
  // Connects the update and the log's menu (Unit1_update.cpp).
  void wireUpdate();

  // The pages' controls in Tab order, with the setting or reading each shows.
  ControlBindings bindings_;
  QtDialogs qtDialogs_;
  Dialogs* dialogs_;
  std::unique_ptr<BusThread> bus_;
  SessionView view_;
  // The last event posted, and the last one that locks the link's controls.
  std::uint64_t lastPosted_ = 0;
  std::uint64_t lockedUntil_ = 0;
  // The last event that changes what the user sees in a control (a drag, a
  // selection, a typed name): views taken before it do not reach the
  // controls, so they never move back under the user's hand.
  std::uint64_t lastInput_ = 0;
  bool taking_ = false;
  // The close runs on the bus thread (it writes the name list); the window
  // closes once it has.
  bool closeRequested_ = false;
  bool closeDone_ = false;
  QPointer<ConnectionDialog> connectionDialog_;
  TForm2* form2_ = nullptr;
  int rowBeforePress_ = -1;
  std::vector<QWidget*> linkControls_;
  bool linkLocked_ = false;
  // What ListBox1 and Button4 show, so that an idle tick compares values
  // instead of reading widgets back.
  std::vector<std::string> shownRows_;
  bool shownSniffing_ = false;
  // The name the configuration file dialogs offer.
  std::string configurationFileName_;
  // Where the window's size and the log's height are kept; none: nowhere.
  std::optional<std::filesystem::path> layoutFile_;
  // The log's height of the last time, for the first show.
  int restoredLogHeight_ = 0;

  LogoWidget* Image1;
  QListWidget* ListBox1;
  QPushButton* Button1;
  QTabWidget* PageControl1;
  LogView* LogMemo;
  // Between the device list and pages above and the log below.
  QSplitter* LogSplitter;
  // In the log's context menu: "Save log..." and "Capture traffic to file...".
  QAction* SaveLogAction = nullptr;
  QAction* CaptureAction = nullptr;
  // The status line: the link's state, "Connection...", "Search again" and
  // "Installation".
  ElidedLabel* LinkStatus;
  QPushButton* ConnectButton;
  QPushButton* SearchAgainButton;
  // Its menu: "Back up installation...", "Verify installation...",
  // "Restore installation...".
  QPushButton* InstallationButton;

  // "Source Controller"
  QLineEdit* Edit2;
  QLineEdit* Edit10;
  QComboBox* ComboBox2;
  QPushButton* Button5;
  QCheckBox* CheckBox1;
  QScrollBar* ScrollBar1;
  QScrollBar* ScrollBar2;
  QScrollBar* ScrollBar7;
  QPushButton* Button6;
  QPushButton* Button7;

  // "Amplifier"
  QLineEdit* Edit3;
  QLineEdit* Edit5;
  // Each channel A..D: its temperature Edit6..Edit9, fader ScrollBar3..
  // ScrollBar6 and meter ProgressBar2..ProgressBar5, in `bindings_` only.

  // "Power Sequencer"
  QLineEdit* Edit4;
  QLineEdit* Edit11;

  // "Update"
  QPlainTextEdit* Memo1;
  QPushButton* Button2;
  QLineEdit* Edit1;
  QPushButton* Button3;
  QProgressBar* ProgressBar1;
  QPushButton* Button4;
  QLineEdit* Edit12;
  QPushButton* Button8;
  // The decoded bus monitor and its button beside the sniffer's.
  QPushButton* BusMonitorButton = nullptr;
  BusMonitor* busMonitor_ = nullptr;
  InstallationWindow* installationWindow_ = nullptr;

  // The shortcuts that stand for buttons (Unit1_keyboard.cpp).
  QAction* DiscoverAction = nullptr;
  QAction* ConnectionAction = nullptr;
  QAction* SearchAgainAction = nullptr;
  QAction* SnifferAction = nullptr;
};

}  // namespace mlink::ui
