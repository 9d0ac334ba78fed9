/*
 * Shows decoded bus frames in a filterable table that can be paused and exported as CSV.
 * FrameRowModel keeps a bounded run of rows and a rising list of the numbers of those that pass
 * the filter; the view reads through that list. BusMonitor asks the bus thread for frames while it
 * is open, passes arriving rows to the model or holds them during a pause, and turns the two combo
 * boxes into the model's filter. New names seen in the rows flow back through namesGrew to refill
 * those boxes.
 */
#include "ui/bus_monitor.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "devices/whole_file.h"
#include "ui/Unit1.h"

namespace mlink::ui {

namespace {

QString qs(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// These stand at index 0 of their lists. The filter code goes by that index, not by the text.
const char* const kAllDevices = "all devices";
const char* const kAllSettings = "all settings";

}  // namespace

// A limit of 0 is raised to 1, so the model can keep at least the newest row.
FrameRowModel::FrameRowModel(QObject* parent, std::size_t maxRows)
    : QAbstractTableModel(parent), maxRows_(std::max<std::size_t>(maxRows, 1)) {}

// The table is flat: a valid parent is a cell, and cells have no rows beneath them.
int FrameRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int FrameRowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Columns;
}

// Turns a lasting row number into a place in rows_. With firstNumber_ at 250 and shown_[i] at 253,
// the row is rows_[3]. This needs i below shownCount() and no number in shown_ below firstNumber_,
// which addRows() and clear() keep true.
const FrameRow& FrameRowModel::shownRow(std::size_t i) const {
  return rows_[static_cast<std::size_t>(shown_[i] - firstNumber_)];
}

QVariant FrameRowModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  const FrameRow& row = shownRow(static_cast<std::size_t>(index.row()));
  // Answered before cellsOf(), since the time needs none of the decoded cells.
  if (index.column() == Time) return qs(timeOfDayText(row.timeMs));
  // Only the rows in sight are ever made into text.
  const FrameCells c = cellsOf(row);
  switch (index.column()) {
    case From:
      return qs(c.from);
    case To:
      return qs(c.to);
    case Setting:
      return qs(c.setting);
    case Channel:
      return qs(c.channel);
    case Value:
      return qs(c.value);
    case Answer:
      return qs(c.answer);
    case Frame:
      return qs(c.frame);
    default:
      return {};
  }
}

QVariant FrameRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const kNames[Columns] = {"Time",    "From",  "To",     "Setting",
                                              "Channel", "Value", "Answer", "Frame"};
  return section >= 0 && section < Columns ? QString(kNames[section]) : QVariant{};
}

// Both filters must match; an empty one lets every row through.
bool FrameRowModel::passes(const FrameRow& row) const {
  if (!device_.empty() && !namesDevice(row, device_)) return false;
  return setting_.empty() || subjectName(row) == setting_;
}

void FrameRowModel::addRows(const std::vector<FrameRow>& rows) {
  if (rows.empty()) return;
  bool grew = false;
  // Of a batch larger than the ring, only its end stays.
  const std::size_t skip = rows.size() > maxRows_ ? rows.size() - maxRows_ : 0;
  // With a limit of 100 and 90 rows kept, a batch of 30 gives a total of 120 and drops the 20
  // oldest. A batch of 130 skips its own first 30, gives 190 and drops all 90 old rows. As at most
  // maxRows_ new rows remain, drop never exceeds rows_.size().
  const std::size_t total = rows_.size() + rows.size() - skip;
  const std::size_t drop = total > maxRows_ ? total - maxRows_ : 0;
  if (drop > 0) {
    const std::uint64_t keepFrom = firstNumber_ + drop;
    // shown_ is rising, so a binary search finds how many of its leading entries belong to rows
    // about to go.
    const auto gone = static_cast<std::size_t>(
        std::lower_bound(shown_.begin(), shown_.end(), keepFrom) - shown_.begin());
    // beginRemoveRows() needs a range that is not empty, so nothing is announced when the filter
    // hid all the dropped rows.
    if (gone > 0) {
      beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
      shown_.erase(shown_.begin(), shown_.begin() + static_cast<std::ptrdiff_t>(gone));
      endRemoveRows();
    }
    // Done after endRemoveRows(): a view that reads cells during that signal still finds rows_ and
    // firstNumber_ matching. The two then change together, with no signal in between.
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(drop));
    firstNumber_ = keepFrom;
  }
  std::vector<std::uint64_t> passing;
  for (std::size_t i = skip; i < rows.size(); ++i) {
    const FrameRow& row = rows[i];
    // Taken before push_back(), while rows_.size() is still the new row's index.
    const std::uint64_t number = firstNumber_ + rows_.size();
    rows_.push_back(row);
    const auto [from, to] = partiesOf(row);
    // Names are collected from rows the filter hides too, so that the user can choose them later.
    for (const std::string* device : {&from, &to}) {
      if (!device->empty() && devices_.insert(*device).second) grew = true;
    }
    if (const std::string setting = subjectName(row);
        !setting.empty() && settings_.insert(setting).second) {
      grew = true;
    }
    if (passes(row)) passing.push_back(number);
  }
  // The passing rows go in as one block at the end; their numbers are higher than those already
  // there, which keeps shown_ rising.
  if (!passing.empty()) {
    const int first = static_cast<int>(shown_.size());
    beginInsertRows({}, first, first + static_cast<int>(passing.size()) - 1);
    shown_.insert(shown_.end(), passing.begin(), passing.end());
    endInsertRows();
  }
  // Sent once per batch at most, and last, when the table is consistent again for whoever handles
  // it.
  if (grew) emit namesGrew();
}

void FrameRowModel::setFilter(const std::string& device, const std::string& setting) {
  if (device == device_ && setting == setting_) return;
  // A new filter can change any row's place, so the whole table is reset and the list rebuilt from
  // the kept rows.
  beginResetModel();
  device_ = device;
  setting_ = setting;
  shown_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (passes(rows_[i])) shown_.push_back(firstNumber_ + i);
  }
  endResetModel();
}

void FrameRowModel::clear() {
  beginResetModel();
  // Numbering goes on past the cleared rows instead of starting over. The collected names and the
  // filter stay as they are.
  firstNumber_ += rows_.size();
  rows_.clear();
  shown_.clear();
  endResetModel();
}

std::string FrameRowModel::csv() const {
  std::string text = monitorCsvHeader();
  for (std::size_t i = 0; i < shown_.size(); ++i) text += frameCsvLine(shownRow(i));
  return text;
}

BusMonitor::BusMonitor(TForm1& form1) : QWidget(&form1, Qt::Window), form1_(form1) {
  setObjectName("BusMonitor");
  setWindowTitle(QStringLiteral("Bus monitor"));
  model_ = new FrameRowModel(this);

  deviceFilter_ = new QComboBox(this);
  deviceFilter_->setObjectName("BusMonitorDevice");
  deviceFilter_->setAccessibleName(QStringLiteral("Device filter"));
  settingFilter_ = new QComboBox(this);
  settingFilter_->setObjectName("BusMonitorSetting");
  settingFilter_->setAccessibleName(QStringLiteral("Setting filter"));
  for (QComboBox* box : {deviceFilter_, settingFilter_}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  }
  pause_ = new QCheckBox(QStringLiteral("Pause"), this);
  pause_->setObjectName("BusMonitorPause");
  clear_ = new QPushButton(QStringLiteral("Clear"), this);
  clear_->setObjectName("BusMonitorClear");
  export_ = new QPushButton(QStringLiteral("Export CSV..."), this);
  export_->setObjectName("BusMonitorExport");
  count_ = new QLabel(this);
  count_->setObjectName("BusMonitorCount");

  table_ = new QTableView(this);
  table_->setObjectName("BusMonitorTable");
  table_->setAccessibleName(QStringLiteral("Frames on the bus"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  // Rows of one height: a view of 100 000 rows never measures them.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
  table_->horizontalHeader()->setStretchLastSection(true);
  // The column widths below are counted in digits of the table's font, so they grow with it.
  const int digit = table_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const int widths[FrameRowModel::Columns] = {14, 13, 13, 14, 8, 12, 30, 18};
  for (int c = 0; c < FrameRowModel::Columns; ++c) table_->setColumnWidth(c, widths[c] * digit);

  auto* bar = new QHBoxLayout;
  bar->addWidget(deviceFilter_);
  bar->addWidget(settingFilter_);
  bar->addWidget(pause_);
  bar->addWidget(clear_);
  bar->addWidget(export_);
  bar->addStretch(1);
  bar->addWidget(count_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(table_, 1);
  resize(110 * digit, 40 * table_->verticalHeader()->defaultSectionSize());

  // Filled before the signals are connected, so these first entries do not set off applyFilter().
  refillFilterLists();
  showCount();
  connect(model_, &FrameRowModel::namesGrew, this, &BusMonitor::refillFilterLists);
  connect(deviceFilter_, &QComboBox::currentIndexChanged, this, &BusMonitor::applyFilter);
  connect(settingFilter_, &QComboBox::currentIndexChanged, this, &BusMonitor::applyFilter);
  connect(pause_, &QCheckBox::toggled, this, &BusMonitor::setPaused);
  connect(clear_, &QPushButton::clicked, this, [this] {
    // Rows held during a pause go too; otherwise they would turn up on resume after the user had
    // cleared the table.
    held_.clear();
    model_->clear();
    showCount();
  });
  connect(export_, &QPushButton::clicked, this, &BusMonitor::exportClick);
}

BusMonitor::~BusMonitor() = default;

void BusMonitor::showEvent(QShowEvent* event) {
  watch(true);
  QWidget::showEvent(event);
}

void BusMonitor::closeEvent(QCloseEvent* event) {
  watch(false);
  QWidget::closeEvent(event);
}

void BusMonitor::watch(bool on) {
  // A window can be shown again without having been closed, for instance after being hidden. This
  // check keeps that from posting a second request.
  if (on == watching_) return;
  watching_ = on;
  form1_.post([on](BusContext& c) { c.thread.watchFrames(on); });
}

void BusMonitor::addRows(std::vector<FrameRow> rows) {
  if (rows.empty()) return;
  if (paused_) {
    held_.insert(held_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    if (held_.size() > FrameRowModel::kMaxRows) {
      // Keeps the newest rows: 100 020 held rows lose their first 20.
      held_.erase(held_.begin(),
                  held_.end() - static_cast<std::ptrdiff_t>(FrameRowModel::kMaxRows));
    }
    showCount();
    return;
  }
  // Follows the newest row unless the technician scrolled up to read.
  QScrollBar* scroll = table_->verticalScrollBar();
  // Read before the rows go in, because inserting them raises the maximum. A table too short to
  // scroll has both at 0 and counts as being at its end.
  const bool atEnd = scroll->value() >= scroll->maximum();
  model_->addRows(rows);
  if (atEnd) table_->scrollToBottom();
  showCount();
}

void BusMonitor::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // For a call that did not come from the box. setChecked() emits toggled and enters this method
  // again, which returns at once because paused_ is already set.
  if (pause_->isChecked() != paused) pause_->setChecked(paused);
  if (!paused) {
    // Moved out first, as addRows() now goes to the model and a moved-from vector has no certain
    // content until cleared.
    std::vector<FrameRow> held = std::move(held_);
    held_.clear();
    addRows(std::move(held));
  }
  // Needed even on resume: addRows() returns early when nothing was held, and the "waiting" part
  // of the text must still go.
  showCount();
}

void BusMonitor::applyFilter() {
  const auto chosen = [](QComboBox* box) {
    // Index 0 is the "all" entry, which the model knows as an empty string.
    return box->currentIndex() > 0 ? box->currentText().toStdString() : std::string();
  };
  model_->setFilter(chosen(deviceFilter_), chosen(settingFilter_));
  table_->scrollToBottom();
  showCount();
}

void BusMonitor::refillFilterLists() {
  const auto refill = [](QComboBox* box, const char* all, const std::set<std::string>& names) {
    const QString current = box->currentIndex() > 0 ? box->currentText() : QString();
    // Clearing and refilling would otherwise emit currentIndexChanged and apply a filter the user
    // did not choose. The earlier choice is found again by its text, since new names can move it
    // to another index; findText() gives -1 for a missing name, which becomes 0.
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(QString(all));
    for (const std::string& name : names) box->addItem(qs(name));
    box->setCurrentIndex(current.isEmpty() ? 0 : std::max(0, box->findText(current)));
  };
  refill(deviceFilter_, kAllDevices, model_->devices());
  refill(settingFilter_, kAllSettings, model_->settings());
}

void BusMonitor::showCount() {
  QString text = QString::number(model_->shownCount()) + " of " +
                 QString::number(model_->keptCount()) + " frames";
  // While paused the text reads, for example, "120 of 5000 frames, 30 waiting"; the waiting rows
  // are not in the first two numbers.
  if (paused_) text += ", " + QString::number(held_.size()) + " waiting";
  count_->setText(text);
}

std::optional<std::string> BusMonitor::exportCsv(const std::string& path) const {
  const std::string text = model_->csv();
  // The span only points into text, which lives until the call has returned. Rows still held by a
  // pause are not in the model and so not in the file.
  return replaceFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void BusMonitor::exportClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), QString(),
                                                    QStringLiteral("CSV file (*.csv)"));
  // An empty path means the user cancelled the file dialog.
  if (path.isEmpty()) return;
  if (const std::optional<std::string> error = exportCsv(path.toStdString())) {
    form1_.dialogs().showError("bus monitor not exported: " + *error);
  }
}

}  // namespace mlink::ui
