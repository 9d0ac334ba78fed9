#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/capture_switch.h"
#include "app/connection.h"
#include "app/dialogs.h"
#include "bus/log.h"
#include "link/clock.h"
#include "link/link.h"
#include "ui/elided_label.h"
#include "ui/log_view.h"
#include "ui/logo_widget.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_timers.h"

namespace mlink::ui {

class TForm2;
class ConnectionDialog;

inline constexpr const char* kMainWindowCaption = "Morvaline Link  0.1";

// Form1, the main window: device list, device pages, the "Update" page, the
// log and the link's status line. A thin shell: each handler forwards to the
// App and then copies the App's model into the widgets.
class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // Runs the window's creation (settings file, lists, start-up timer) on
  // `link`, made from `request`. The connection dialog may replace the link
  // later; the last one that found an interface is remembered in
  // `memoryFile` (none: nothing is remembered). `dialogs` answers the file
  // dialogs and messages; none: Qt's own.
  TForm1(std::unique_ptr<Link> link, LinkRequest request,
         std::optional<std::filesystem::path> memoryFile, Clock& clock, AppOptions options,
         Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
  // The same on a link that the caller keeps (until it is replaced by one the
  // technician chooses), with nothing remembered.
  TForm1(Link& link, Clock& clock, AppOptions options, Dialogs* dialogs = nullptr,
         QWidget* parent = nullptr);
  ~TForm1() override;

  App& app() { return *app_; }
  const Connections& connections() const { return *connections_; }
  void attachConfigDialog(TForm2* form2);
  // Copies the App's model into every widget, with their signals blocked.
  void refresh();
  // Adds a control that can put bytes on the link or change the selection:
  // it is disabled while a firmware update holds the link.
  void addLinkControl(QWidget* control);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void Button1Click();
  void ListBox1Click(int row);
  void PageControl1Change(int index);
  void Edit2Change(const QString& text);
  void Edit3Change(const QString& text);
  void Edit4Change(const QString& text);
  void ComboBox2Change(int index);
  void CheckBox1Click(bool checked);
  void ScrollBar1Change(int position);
  void ScrollBar2Change(int position);
  void ScrollBar7Change(int position);
  void ScrollBar3Change(int position);
  void ScrollBar4Change(int position);
  void ScrollBar5Change(int position);
  void ScrollBar6Change(int position);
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
  // Builds the status line under the log and follows the link's state.
  QLayout* buildStatusLine();
  void wireConnections();
  // The link's state in the status line, and whether "Search again" can run.
  void showLinkState(const LinkState& state);
  void showSearchAgain(LinkPhase phase);
  void connectTo(const ConnectionChoice& choice);
  void appendLog(const std::string& line);
  void onTimer(TimerId id);
  // Enables the link's controls, or disables them while an update holds the
  // link; only on a change.
  void applyLinkLock();
  QWidget* buildSourcePage();
  QWidget* buildAmplifierPage();
  QWidget* buildSequencerPage();
  QWidget* buildUpdatePage();
  // Fixes the window at the size its controls need: the design's 535 x 384
  // where the font allows, larger where a caption needs the room.
  void fitWindow();
  // Connects the update and the log's menu (Unit1_update.cpp).
  void wireUpdate();
  void showUpdateWait();

  FunctionLog log_;
  QtTimers* timers_;
  QtDialogs qtDialogs_;
  // The window's link, which the connection dialog replaces.
  std::unique_ptr<SwitchableLink> link_;
  // Between the link and the App, so a capture can be switched on and off.
  std::unique_ptr<CaptureSwitch> captureLink_;
  std::unique_ptr<App> app_;
  std::optional<std::filesystem::path> memoryFile_;
  std::unique_ptr<Connections> connections_;
  QPointer<ConnectionDialog> connectionDialog_;
  TForm2* form2_ = nullptr;
  int rowBeforePress_ = -1;
  std::vector<QWidget*> linkControls_;
  bool linkLocked_ = false;
  // What ListBox1 and Button4 show, so that an idle tick compares values
  // instead of reading widgets back.
  std::vector<std::string> shownRows_;
  bool shownSniffing_ = false;

  LogoWidget* Image1;
  QListWidget* ListBox1;
  QPushButton* Button1;
  QTabWidget* PageControl1;
  LogView* LogMemo;
  // In the log's context menu: "Save log..." and "Capture traffic to file...".
  QAction* SaveLogAction = nullptr;
  QAction* CaptureAction = nullptr;
  // The status line: the link's state, "Connection..." and "Search again".
  ElidedLabel* LinkStatus;
  QPushButton* ConnectButton;
  QPushButton* SearchAgainButton;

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
  std::array<QLineEdit*, 4> temperatures_{};  // Edit6..Edit9
  std::array<QScrollBar*, 4> faders_{};       // ScrollBar3..ScrollBar6
  std::array<QProgressBar*, 4> meters_{};     // ProgressBar2..ProgressBar5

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
};

}  // namespace mlink::ui
