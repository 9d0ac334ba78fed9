#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "control/setting_controls.h"
#include "diagnostics/sniffer.h"
#include "link/link_notice.h"
#include "ui/Unit2.h"
#include "ui/bus_monitor.h"
#include "ui/form_style.h"
#include "ui/installation_dialogs.h"
#include "ui/installation_window.h"
#include "ui/log_panel.h"
#include "ui/widget_binding.h"
#include "ui/window_layout.h"
#include "update/update_instructions.h"

namespace mlink::ui {

namespace {

// Wakes the window's thread from the bus thread: a plain event, posted to an
// object that lives on the window's thread, whose arrival runs `onWake`. The
// event itself carries nothing; what the bus thread sends waits in its
// outbox, under its lock.
class BusWaker : public QObject {
 public:
  BusWaker(std::function<void()> onWake, QObject* parent)
      : QObject(parent), onWake_(std::move(onWake)) {}
  // Any thread.
  void wake() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }

 protected:
  bool event(QEvent*) override {
    onWake_();
    return true;
  }

 private:
  std::function<void()> onWake_;
};

// The design's sizes of the window's parts, in pixels at 96 dpi.
constexpr QSize kListSize{121, 224};
constexpr QSize kPagesSize{392, 280};
constexpr QSize kLogSize{519, 83};
constexpr int kButtonHeight = 25;
constexpr int kMargin = 8;
constexpr int kGap = 6;

QLabel* caption(const char* text, QWidget* parent) {
  return new QLabel(text, parent);
}

QLineEdit* lineEdit(const char* name, QWidget* parent, bool readOnly = false,
                    const char* text = "") {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setReadOnly(readOnly);
  return edit;
}

QScrollBar* bar(const QString& name, Qt::Orientation orientation, QWidget* parent) {
  auto* b = new QScrollBar(orientation, parent);
  b->setObjectName(name);
  b->setRange(0, kBarMaximum);
  b->setSingleStep(1);
  b->setPageStep(1);
  // Tab reaches it and the arrow keys move it by one step of the device.
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

// The device's value beside a bar or under a fader, wide enough for the
// widest value so that the bar does not move when it changes.
QLabel* number(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance("00") + 2);
  return label;
}

QPushButton* button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setMinimumHeight(kButtonHeight);
  return b;
}

Page pageAt(int index) {
  return index >= 0 && index <= static_cast<int>(Page::Update) ? static_cast<Page>(index)
                                                               : Page::SourceController;
}

}  // namespace

TForm1::TForm1(Link& link, Clock& clock, SessionOptions options, Dialogs* dialogs, QWidget* parent)
    : TForm1(std::make_unique<BorrowedLink>(link), LinkRequest{}, std::nullopt, clock,
             std::move(options), dialogs, parent) {}

TForm1::TForm1(std::unique_ptr<Link> link, LinkRequest request,
               std::optional<std::filesystem::path> memoryFile, Clock& clock,
               SessionOptions options, Dialogs* dialogs, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs ? dialogs : &qtDialogs_) {
  setObjectName("Form1");
  setWindowTitle(kMainWindowCaption);
  setFont(formFont());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  if (memoryFile) layoutFile_ = windowLayoutPath(*memoryFile);
  qtDialogs_.setParent(this);

  Image1 = new LogoWidget(this);
  Image1->setFixedHeight(25);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setMinimumSize(kListSize);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->viewport()->installEventFilter(this);
  Button1 = button("Button1", "Discover Devices", this);

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  QWidget* sourcePage = buildSourcePage();
  QWidget* amplifierPage = buildAmplifierPage();
  QWidget* sequencerPage = buildSequencerPage();
  PageControl1->addTab(sourcePage, "Source Controller");
  PageControl1->addTab(amplifierPage, "Amplifier");
  PageControl1->addTab(sequencerPage, "Power Sequencer");
  auto* status = new QWidget(this);
  status->setObjectName("TabSheet4");
  PageControl1->addTab(status, "Status");
  PageControl1->addTab(buildUpdatePage(), "Update");
  PageControl1->setTabVisible(static_cast<int>(Page::Status), false);
  PageControl1->setMinimumSize(PageControl1->minimumSizeHint().expandedTo(kPagesSize));
  bindings_.connectChanges(
      this, [this](SettingRef ref, int position) { change(ref, position); },
      [this] { bindings_.showNumbers(view_.model); });

  auto* logPanel = new LogPanel(this);
  LogMemo = logPanel->view();
  LogMemo->setObjectName("LogMemo");
  LogMemo->setMinimumSize(kLogSize);
  LogMemo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* left = new QVBoxLayout;
  left->setSpacing(0);
  left->addWidget(Image1);
  left->addWidget(ListBox1, 1);
  left->addSpacing(kGap);
  left->addWidget(Button1);

  // The list and the pages above, the log below, a handle between them that
  // sets the log's height; a larger window gives its room to the list and
  // the log, and the pages stay at their size beside the list.
  auto* upper = new QWidget(this);
  upper->setObjectName("UpperPart");
  auto* top = new QHBoxLayout(upper);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(kGap);
  top->addLayout(left, 1);
  top->addWidget(PageControl1, 0);
  LogSplitter = new QSplitter(Qt::Vertical, this);
  LogSplitter->setObjectName("LogSplitter");
  LogSplitter->setChildrenCollapsible(false);
  LogSplitter->setHandleWidth(kGap);
  LogSplitter->addWidget(upper);
  LogSplitter->addWidget(logPanel);
  LogSplitter->setStretchFactor(0, 1);
  LogSplitter->setStretchFactor(1, 1);

  auto* grid = new QVBoxLayout(this);
  grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin - 1);
  grid->setSpacing(kGap);
  grid->addWidget(LogSplitter, 1);
  grid->addLayout(buildStatusLine());
  // The status line has room for a second line of its text; the log gives
  // up what that adds, so that the window keeps its design size.
  LogMemo->setMinimumHeight(
      kLogSize.height() -
      std::max(0, LinkStatus->minimumSizeHint().height() - ConnectButton->sizeHint().height()));

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(ListBox1, &QListWidget::currentRowChanged, this, &TForm1::ListBox1Click);
  connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // Clicking the row that is already selected selects it again.
    const int row = ListBox1->row(item);
    if (row == rowBeforePress_) ListBox1Click(row);
  });
  connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);

  // What a firmware update locks: the device list, the device pages, the
  // tabs (so the "Update" page with its progress stays in front) and the
  // diagnostic controls. Button1, Button3 and Button8 follow the update's
  // own switch as well; the log stays usable.
  for (QWidget* control : {static_cast<QWidget*>(ListBox1), sourcePage, amplifierPage,
                           sequencerPage, static_cast<QWidget*>(PageControl1->tabBar())}) {
    addLinkControl(control);
  }

  // The session lives on the bus thread from its first moment: the link is
  // opened, read and closed there only.
  auto held = std::make_shared<std::unique_ptr<Link>>(std::move(link));
  BusThread::Make make = [held, request = std::move(request), memoryFile = std::move(memoryFile),
                          &clock, options = std::move(options)](Log& log, Timers& timers,
                                                                Dialogs& questions) {
    return std::make_unique<WindowSession>(std::move(*held), request, memoryFile, clock, log,
                                           timers, questions, options);
  };
  auto* waker = new BusWaker([this] { takeFromBus(); }, this);
  bus_ = std::make_unique<BusThread>(std::move(make), clock, *dialogs_, [waker] { waker->wake(); });

  wireUpdate();
  wireConnections();
  auto* installation = new InstallationMenu(*this, ListBox1);
  auto* installationMenu = new QMenu(InstallationButton);
  installationMenu->setObjectName("InstallationButtonMenu");
  installationMenu->addAction(installation->backupAction());
  installationMenu->addAction(installation->verifyAction());
  installationMenu->addAction(installation->restoreAction());
  InstallationButton->setMenu(installationMenu);
  addLinkControl(InstallationButton);
  installationWindow_ = new InstallationWindow(*this);
  busMonitor_ = new BusMonitor(*this);
  connect(BusMonitorButton, &QPushButton::clicked, busMonitor_, [this] {
    busMonitor_->show();
    busMonitor_->raise();
  });
  post([](BusContext& c) {
    // The product-id wait holds the thread for up to 150 s; its count is
    // shown after every read.
    c.session().setUpdateWaitHook([&c](int, int) { c.publish(); });
    c.window.open();
  });
  wireKeyboard();
  refresh();
  fitWindow();
  // The design size unless the last window left another.
  resize(minimumSize());
  restoreLayout();
}

TForm1::~TForm1() {
  // The events posted so far still run (a close the window asked for writes
  // the name list); then the thread ends and closes the link.
  bus_.reset();
}

void TForm1::attachConfigDialog(TForm2* form2) {
  form2_ = form2;
  refresh();
}

QWidget* TForm1::buildSourcePage() {
  auto* page = new QWidget(this);
  page->setObjectName("TabSheet1");
  auto* grid = new QGridLayout(page);
  grid->setVerticalSpacing(4);

  Edit2 = lineEdit("Edit2", page);
  Edit10 = lineEdit("Edit10", page, true, kOfflineText);
  ComboBox2 = new QComboBox(page);
  ComboBox2->setObjectName("ComboBox2");
  Button5 = button("Button5", "Change Config", page);
  CheckBox1 = new QCheckBox("Mute: ", page);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->setLayoutDirection(Qt::RightToLeft);  // the caption stands left of the box
  ScrollBar1 = bar("ScrollBar1", Qt::Horizontal, page);
  ScrollBar2 = bar("ScrollBar2", Qt::Horizontal, page);
  ScrollBar7 = bar("ScrollBar7", Qt::Horizontal, page);
  Button6 = button("Button6", "save to PC", page);
  Button7 = button("Button7", "restore from PC", page);
  Button6->setVisible(false);
  Button7->setVisible(false);

  int row = 0;
  grid->addWidget(caption("Name: ", page), row, 0);
  grid->addWidget(Edit2, row++, 1, 1, 2);
  grid->addWidget(caption("Status: ", page), row, 0);
  grid->addWidget(Edit10, row++, 1, 1, 2);
  grid->addWidget(caption("Source: ", page), row, 0);
  grid->addWidget(ComboBox2, row, 1);
  grid->addWidget(Button5, row++, 2);
  grid->addWidget(CheckBox1, row++, 0, 1, 2, Qt::AlignLeft | Qt::AlignAbsolute);
  bindings_.add({.widget = Edit2, .name = "Source Controller name"});
  bindings_.add({.widget = Edit10, .name = "Source Controller status"});
  bindings_.add({.widget = ComboBox2, .name = "Source", .setting = SettingRef{SettingId::Source}});
  bindings_.add({.widget = Button5});
  bindings_.add({.widget = CheckBox1, .name = "Mute", .setting = SettingRef{SettingId::Mute}});
  struct Bar {
    const char* caption;
    const char* name;
    QScrollBar* bar;
    SettingId id;
  };
  for (const Bar& b : {Bar{"Level: ", "Level", ScrollBar1, SettingId::Level},
                       Bar{"MIC: ", "MIC", ScrollBar2, SettingId::Mic},
                       Bar{"PGM: ", "PGM", ScrollBar7, SettingId::Pgm}}) {
    QLabel* value = number(b.bar->objectName() + "Number", page);
    grid->addWidget(caption(b.caption, page), row, 0);
    grid->addWidget(b.bar, row, 1, 1, 2);
    grid->addWidget(value, row++, 3);
    bindings_.add({.widget = b.bar, .name = b.name, .setting = SettingRef{b.id}, .number = value});
  }
  // A panel setting of the table that has no control of the design's gets
  // one built from its row, with its file key as its caption.
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != DeviceType::SourceController || s.changes != Changes::Live) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      if (bindings_.controlOf({s.id, item})) continue;
      const QString key = QString::fromStdString(s.keyOf(item));
      QWidget* control = controlForSetting(s, item, page);
      grid->addWidget(new QLabel(key + ": ", page), row, 0);
      grid->addWidget(control, row++, 1, 1, 2);
      bindings_.add({.widget = control, .name = key, .setting = SettingRef{s.id, item}});
    }
  }
  auto* transfer = new QHBoxLayout;
  transfer->addStretch();
  transfer->addWidget(Button6);
  transfer->addWidget(Button7);
  grid->addLayout(transfer, row++, 0, 1, 4);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  bindings_.add({.widget = Button6});
  bindings_.add({.widget = Button7});

  connect(Edit2, &QLineEdit::textChanged, this, &TForm1::Edit2Change);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  return page;
}

QWidget* TForm1::buildAmplifierPage() {
  auto* page = new QWidget(this);
  page->setObjectName("TabSheet2");
  auto* grid = new QGridLayout(page);
  grid->setVerticalSpacing(4);

  Edit3 = lineEdit("Edit3", page);
  Edit5 = lineEdit("Edit5", page, true, kOfflineText);
  grid->addWidget(caption("Name: ", page), 0, 0);
  grid->addWidget(Edit3, 0, 1);
  grid->addWidget(caption("Status: ", page), 1, 0);
  grid->addWidget(Edit5, 1, 1);
  grid->addWidget(caption("Temperatures: ", page), 2, 0, 1, 2);
  bindings_.add({.widget = Edit3, .name = "Amplifier name"});
  bindings_.add({.widget = Edit5, .name = "Amplifier status"});

  // Channels A and B, a gap, channels C and D; each temperature field above
  // its channel's fader and meter, the meters of a pair side by side.
  auto* strip = new QGridLayout;
  strip->setHorizontalSpacing(4);
  strip->setVerticalSpacing(4);
  for (std::size_t c = 0; c < kAmpChannels; ++c) {
    const int n = static_cast<int>(c);
    const QString channel(QChar('A' + n));
    // "ch A" until the first amplifier is read.
    QLineEdit* temperature = lineEdit("", page, true);
    temperature->setText("ch " + channel);
    temperature->setObjectName(QString("Edit%1").arg(6 + n));
    temperature->setAlignment(Qt::AlignCenter);
    QScrollBar* fader = bar(QString("ScrollBar%1").arg(3 + n), Qt::Vertical, page);
    auto* meter = new QProgressBar(page);
    meter->setObjectName(QString("ProgressBar%1").arg(2 + n));
    meter->setOrientation(Qt::Vertical);
    meter->setRange(0, kMeterMaximum);
    meter->setValue(0);
    meter->setTextVisible(false);

    auto* name = new QLabel(channel, page);
    name->setObjectName(QString("Channel%1").arg(channel));
    name->setAlignment(Qt::AlignCenter);
    QLabel* value = number(fader->objectName() + "Number", page);
    value->setAlignment(Qt::AlignCenter);

    const int column = n * 2 + (n >= 2 ? 1 : 0);
    const bool faderFirst = n % 2 == 0;
    strip->addWidget(name, 0, column, 1, 2);
    strip->addWidget(temperature, 1, column, 1, 2);
    strip->addWidget(fader, 2, faderFirst ? column : column + 1, Qt::AlignHCenter);
    strip->addWidget(meter, 2, faderFirst ? column + 1 : column, Qt::AlignHCenter);
    strip->addWidget(value, 3, faderFirst ? column : column + 1, Qt::AlignHCenter);
    bindings_.add({.widget = temperature,
                   .name = "Temperature " + channel,
                   .reading = ReadingRef{ReadingId::Temperature, c},
                   .channel = c,
                   .companions = {name}});
    bindings_.add({.widget = fader,
                   .name = "Level " + channel,
                   .setting = SettingRef{SettingId::AmpLevel, c},
                   .number = value,
                   .channel = c});
    // Every other setting of an amplifier's channels: a control built from
    // its row, under the channel's fader.
    int below = 4;
    for (const Setting& s : settingsTable()) {
      if (s.deviceType != DeviceType::Amplifier || s.id == SettingId::AmpLevel || c >= s.items())
        continue;
      QWidget* control = controlForSetting(s, c, page);
      strip->addWidget(control, below++, column, 1, 2, Qt::AlignHCenter);
      bindings_.add(
          {.widget = control,
           .name = QString::fromUtf8(s.fileKey.data(), static_cast<int>(s.fileKey.size())) + " " +
                   channel,
           .setting = SettingRef{s.id, c},
           .channel = c});
    }
    bindings_.add({.widget = meter,
                   .name = "Meter " + channel,
                   .reading = ReadingRef{ReadingId::Meter, c},
                   .channel = c});
  }
  strip->setColumnMinimumWidth(4, 16);
  strip->setRowStretch(2, 1);
  grid->addLayout(strip, 3, 0, 1, 2);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);

  connect(Edit3, &QLineEdit::textChanged, this, &TForm1::Edit3Change);
  return page;
}

QWidget* TForm1::buildSequencerPage() {
  auto* page = new QWidget(this);
  page->setObjectName("TabSheet3");
  auto* grid = new QGridLayout(page);
  Edit4 = lineEdit("Edit4", page);
  Edit11 = lineEdit("Edit11", page, true, kOfflineText);
  grid->addWidget(caption("Name: ", page), 0, 0);
  grid->addWidget(Edit4, 0, 1);
  grid->addWidget(caption("Status: ", page), 1, 0);
  grid->addWidget(Edit11, 1, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
  bindings_.add({.widget = Edit4, .name = "Power Sequencer name"});
  bindings_.add({.widget = Edit11, .name = "Power Sequencer status"});
  connect(Edit4, &QLineEdit::textChanged, this, &TForm1::Edit4Change);
  return page;
}

QWidget* TForm1::buildUpdatePage() {
  auto* page = new QWidget(this);
  page->setObjectName("TabSheet5");
  auto* grid = new QGridLayout(page);
  grid->setVerticalSpacing(4);

  Memo1 = new QPlainTextEdit(page);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFocusPolicy(Qt::NoFocus);
  for (std::string_view line : kUpdateInstructions) {
    Memo1->appendPlainText(QString::fromUtf8(line.data(), static_cast<int>(line.size())));
  }
  Memo1->setMinimumHeight(Memo1->fontMetrics().lineSpacing() *
                              static_cast<int>(kUpdateInstructions.size()) +
                          2 * Memo1->frameWidth() + 8);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setMinimumWidth(
      Memo1->fontMetrics().horizontalAdvance(QString::fromUtf8(kUpdateInstructions[2].data())) +
      2 * Memo1->frameWidth() + 12);

  Button2 = button("Button2", "Load Binary", page);
  Edit1 = lineEdit("Edit1", page, true);
  Button3 = button("Button3", "Update", page);
  Button3->setEnabled(false);
  ProgressBar1 = new QProgressBar(page);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Button4 = button("Button4", snifferButtonCaption(false), page);
  Edit12 = lineEdit("Edit12", page);
  Button8 = button("Button8", "send CMD", page);

  grid->addWidget(Memo1, 0, 0, 1, 3);
  grid->addWidget(Button2, 1, 0);
  grid->addWidget(Edit1, 1, 1, 1, 2);
  grid->addWidget(Button3, 2, 0);
  grid->addWidget(ProgressBar1, 2, 1, 1, 2);
  grid->setRowMinimumHeight(3, 4);
  grid->addWidget(Button4, 4, 0);
  grid->addWidget(Edit12, 4, 1);
  grid->addWidget(Button8, 4, 2);
  // The bus monitor's button shares the command field's cell, next to the
  // sniffer's button: every other control of the page keeps its cell.
  BusMonitorButton = button("BusMonitorButton", "Bus monitor...", page);
  auto* commandCell = new QHBoxLayout;
  grid->removeWidget(Edit12);
  commandCell->addWidget(BusMonitorButton);
  commandCell->addWidget(Edit12, 1);
  grid->addLayout(commandCell, 4, 1);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(1, 1);
  bindings_.add({.widget = Memo1, .name = "Update instructions"});
  bindings_.add({.widget = Button2});
  bindings_.add({.widget = Edit1, .name = "Binary file"});
  bindings_.add({.widget = Button3});
  bindings_.add({.widget = ProgressBar1, .name = "Update progress"});
  bindings_.add({.widget = Button4});
  bindings_.add({.widget = BusMonitorButton});
  bindings_.add({.widget = Edit12, .name = "Command"});
  bindings_.add({.widget = Button8});

  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Edit12, &QLineEdit::textChanged, this, &TForm1::Edit12Change);
  connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
  for (QWidget* control : {static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button4),
                           static_cast<QWidget*>(Edit12)}) {
    addLinkControl(control);
  }
  return page;
}

void TForm1::fitWindow() {
  // The pages keep their width whatever the window's; what they need may
  // grow when the settings file shows more of them.
  PageControl1->setMaximumWidth(QWIDGETSIZE_MAX);
  layout()->activate();
  PageControl1->setMaximumWidth(
      PageControl1->minimumSizeHint().expandedTo(PageControl1->minimumSize()).width());
  layout()->activate();
  setMinimumSize(minimumSizeHint());
  if (width() < minimumWidth() || height() < minimumHeight())
    resize(size().expandedTo(minimumSize()));
}

void TForm1::addToLog(std::string line) {
  bus_->post([line = std::move(line)](BusContext& c) { c.window.log().append(line); });
}

void TForm1::appendLog(const std::string& line) {
  LogMemo->appendLine(line);
}

void TForm1::addLinkControl(QWidget* control) {
  linkControls_.push_back(control);
  control->setEnabled(!linkLocked_);
}

void TForm1::applyLinkLock() {
  const bool locked = view_.updateHoldsLink || view_.busHeld || view_.handled < lockedUntil_;
  if (locked == linkLocked_) return;
  linkLocked_ = locked;
  for (QWidget* control : linkControls_) control->setEnabled(!locked);
  showSearchAgain(view_.link.phase);
  if (form2_) form2_->setEnabled(!locked);
}

std::uint64_t TForm1::post(BusThread::Job job, bool locks) {
  lastPosted_ = bus_->post(std::move(job));
  if (locks) {
    lockedUntil_ = lastPosted_;
    refresh(false);
  } else {
    lastInput_ = lastPosted_;
  }
  return lastPosted_;
}

void TForm1::change(SettingRef ref, int position) {
  post([ref, position](BusContext& c) { c.session().changeSetting(ref.id, ref.item, position); });
}

void TForm1::takeFromBus() {
  // A dialog run from here has its own event loop; what arrives meanwhile
  // waits until it has returned, so that the order stays.
  if (taking_) return;
  taking_ = true;
  for (std::vector<BusThread::Item> items = bus_->take(); !items.empty(); items = bus_->take()) {
    for (BusThread::Item& item : items) {
      if (auto* line = std::get_if<BusThread::LogLine>(&item)) {
        showBusLine(*LogMemo, *line);
      } else if (auto* view = std::get_if<SessionView>(&item)) {
        showView(*view);
      } else if (auto* call = std::get_if<BusThread::WindowCall>(&item)) {
        (*call)();
      } else if (auto* rows = std::get_if<BusThread::FrameRows>(&item)) {
        busMonitor_->addRows(std::move(rows->rows));
      }
    }
  }
  taking_ = false;
}

void TForm1::showView(const SessionView& view) {
  view_ = view;
  showLinkState(view_.link);
  applyLinkLock();
  refresh(view_.handled >= lastInput_);
}

void TForm1::runOnBus(const std::function<void(WindowSession&)>& job) {
  bus_->runAndWait(
      [&job](BusContext& c) {
        if (job) job(c.window);
      },
      [this] { takeFromBus(); });
}

void TForm1::settle() {
  runOnBus({});
  // The log's bar (line count, device filter) follows its lines on the next
  // turn of the event loop; this turn shows it too.
  QCoreApplication::processEvents();
}

void TForm1::refresh(bool userControls) {
  const MainWindowModel& m = view_.model;
  applyLinkLock();
  const bool linkFree = !linkLocked_;
  // The link's state, and what the exchanges met on the bus.
  LinkStatus->setToolTip(LinkStatus->text() + '\n' +
                         QString::fromStdString(busCountersText(view_.counters)));

  // Device list.
  {
    // Only the program fills the list, so the rows it last put there are
    // what it shows.
    const QSignalBlocker block(ListBox1);
    if (shownRows_ != m.devices.rows) {
      ListBox1->clear();
      for (const std::string& row : m.devices.rows) ListBox1->addItem(QString::fromStdString(row));
      shownRows_ = m.devices.rows;
    }
    if (userControls && ListBox1->currentRow() != m.devices.selectedRow) {
      ListBox1->setCurrentRow(m.devices.selectedRow);
      if (m.devices.selectedRow < 0) ListBox1->clearSelection();
    }
  }
  // "Discover Devices" asks the bus: where the link cannot carry a frame it
  // would only empty the list, so it waits for the link and says why.
  const std::optional<std::string> noDiscovery = discoveryUnavailable(view_.link);
  showEnabled(Button1, m.discoverEnabled && linkFree && !noDiscovery);
  if (const QString tip = noDiscovery ? QString::fromStdString(*noDiscovery) : QString();
      Button1->toolTip() != tip) {
    Button1->setToolTip(tip);
  }

  // Pages.
  {
    // Both relayout and repaint the whole page control even when nothing
    // changes, so they run only on a change.
    const QSignalBlocker block(PageControl1);
    const int update = static_cast<int>(Page::Update);
    if (PageControl1->isTabVisible(update) != m.updatePageVisible) {
      PageControl1->setTabVisible(update, m.updatePageVisible);
    }
    if (userControls && PageControl1->currentIndex() != static_cast<int>(m.page)) {
      PageControl1->setCurrentIndex(static_cast<int>(m.page));
    }
  }

  // A control that holds no value of the selected device yet is greyed at
  // its empty value: the one way the window says "not read".
  const NotRead& n = m.notRead;
  bindings_.show(m, userControls);
  bindings_.showChannels(m.amplifier.channelAbsent);
  showStatus(Edit10, m.source.status);
  showEnabled(Edit10, !n.sourceStatus);
  if (userControls) showText(Edit2, m.source.name);
  // The settings file shows these once the session has read it; the window
  // is fitted to what it shows.
  const bool refit =
      Button5->isVisibleTo(this) != m.configButtonsVisible ||
      PageControl1->isTabVisible(static_cast<int>(Page::Update)) != m.updatePageVisible;
  Button5->setVisible(m.configButtonsVisible);
  Button6->setVisible(m.configButtonsVisible);
  Button7->setVisible(m.configButtonsVisible);

  if (userControls) showText(Edit3, m.amplifier.name);
  showStatus(Edit5, m.amplifier.status);
  showEnabled(Edit5, !n.amplifierStatus);

  if (userControls) showText(Edit4, m.sequencer.name);
  showStatus(Edit11, m.sequencer.status);
  showEnabled(Edit11, !n.sequencerStatus);

  const UpdatePageModel& u = m.update;
  showText(Edit1, u.binaryPath);
  showEnabled(Button3, u.updateEnabled && linkFree);
  showProgress(ProgressBar1, u.progress, u.progressMaximum);
  showProgressText(ProgressBar1, u.progressText);
  if (const bool sniffing = view_.sniffing; sniffing != shownSniffing_) {
    Button4->setText(snifferButtonCaption(sniffing));
    shownSniffing_ = sniffing;
  }
  if (userControls) showText(Edit12, u.rawCommand);
  showEnabled(Button8, u.sendCommandEnabled && linkFree);
  {
    const QSignalBlocker block(CaptureAction);
    CaptureAction->setChecked(view_.capturing);
  }

  if (form2_) form2_->refresh(userControls);
  if (refit) fitWindow();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (closeDone_) {
    // The program ends with its main window: the windows it opened go with
    // it, or a view left open would keep a program without a session
    // running (and showing values nothing updates any more).
    if (form2_) form2_->hide();
    if (busMonitor_) busMonitor_->close();
    if (installationWindow_) installationWindow_->view()->close();
    event->accept();
    return;
  }
  // The close writes the name list on the bus thread, after what the user
  // did before it; the window closes when it has. While an update runs the
  // session refuses and says so in the log.
  event->ignore();
  if (closeRequested_) return;
  closeRequested_ = true;
  saveLayout();
  bus_->post([this](BusContext& c) {
    const bool closed = c.session().close();
    c.toWindow([this, closed] {
      closeRequested_ = false;
      if (!closed) return;
      closeDone_ = true;
      close();
    });
  });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
    rowBeforePress_ = ListBox1->currentRow();
  }
  if (auto* bar = qobject_cast<QAbstractSlider*>(watched);
      bar && event->type() == QEvent::KeyPress) {
    if (moveBarByKey(bar, static_cast<QKeyEvent*>(event)->key())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::Button1Click() {
  post([](BusContext& c) { c.session().discover(); }, true);
}

void TForm1::ListBox1Click(int row) {
  // The row names the device the list showed when it was clicked; a list
  // that a discovery has replaced meanwhile selects nothing by it.
  const std::optional<DeviceAddress> shown =
      row >= 0 && row < static_cast<int>(view_.devices.size())
          ? std::optional(view_.devices[static_cast<std::size_t>(row)])
          : std::nullopt;
  post([row, shown](BusContext& c) {
    const BusSession& s = c.session();
    if (shown && SelectedDevice(s.deviceTable(), row) != shown) return;
    c.session().selectRow(row);
  });
}

void TForm1::PageControl1Change(int index) {
  const Page page = pageAt(index);
  post([page](BusContext& c) { c.session().showPage(page); });
}

void TForm1::Edit2Change(const QString& text) {
  post([text = text.toStdString()](BusContext& c) {
    c.session().nameSelectedDevice(Page::SourceController, text);
  });
}

void TForm1::Edit3Change(const QString& text) {
  post([text = text.toStdString()](BusContext& c) {
    c.session().nameSelectedDevice(Page::Amplifier, text);
  });
}

void TForm1::Edit4Change(const QString& text) {
  post([text = text.toStdString()](BusContext& c) {
    c.session().nameSelectedDevice(Page::PowerSequencer, text);
  });
}

void TForm1::Button5Click() {
  post([](BusContext& c) { c.session().showConfigDialog(true); });
}

void TForm1::Button2Click() {
  if (linkLocked_) return;
  if (std::optional<std::string> chosen =
          dialogs_->chooseFile(FileDialogId::UpdateDialog, view_.model.update.binaryPath)) {
    post([path = *chosen](BusContext& c) { c.session().chooseImage(path); });
  }
}

void TForm1::Button4Click() {
  post([](BusContext& c) { c.session().toggleSniffer(); });
}

void TForm1::Edit12Change(const QString& text) {
  post([text = text.toStdString()](BusContext& c) { c.session().setRawCommand(text); });
}

void TForm1::Button8Click() {
  post([](BusContext& c) { c.session().sendRawCommand(); }, true);
}

}  // namespace mlink::ui
