/*
 * Lists the devices' health in a table and plots the samples of one chosen device. Picking a row
 * empties the samples and emits samplesWanted; showSamples() puts a whole set in place and
 * addSamples() appends to it. Table refreshes, new samples, range and threshold changes all lead
 * to redraw(), which builds the chart anew from plotted_, samples_, nowMs_ and the range box. The
 * CSV export takes its device and time span from the same state.
 */
#include "ui/installation_view.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineSeries>
#include <QMessageBox>
#include <QPen>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <sstream>

#include "devices/csv_text.h"
#include "devices/device_table.h"
#include "devices/whole_file.h"

namespace mlink::ui {
namespace {

enum Column { kDeviceColumn, kStateColumn, kHottestColumn, kColumns };

// A series holds at most this many points: a week of 10-second samples is
// 60 480 per channel, more than a plot has pixels. Each bucket keeps its
// lowest and highest value, so a short peak still shows.
constexpr std::size_t kMaxPlotPoints = 2000;

const std::array<QColor, 4> kChannelColours = {QColor(31, 119, 180), QColor(255, 127, 14),
                                               QColor(44, 160, 44), QColor(148, 103, 189)};

// Thins a curve by cutting it into buckets of equal length and keeping two points of each; a short
// curve comes back unchanged.
QList<QPointF> decimated(const QList<QPointF>& points) {
  if (static_cast<std::size_t>(points.size()) <= kMaxPlotPoints) return points;
  // Rounded up, so that there are at most 1000 buckets of two points each. For 60 480 points this
  // gives (60 480 + 999) / 1000 = 61 points a bucket, thus 992 buckets and at most 1984 points.
  const qsizetype bucket = (points.size() + static_cast<qsizetype>(kMaxPlotPoints / 2) - 1) /
                           static_cast<qsizetype>(kMaxPlotPoints / 2);
  QList<QPointF> out;
  out.reserve(static_cast<qsizetype>(kMaxPlotPoints) + 2);
  for (qsizetype i = 0; i < points.size(); i += bucket) {
    const qsizetype end = std::min(points.size(), i + bucket);
    qsizetype low = i;
    qsizetype high = i;
    for (qsizetype j = i; j < end; ++j) {
      if (points[j].y() < points[low].y()) low = j;
      if (points[j].y() > points[high].y()) high = j;
    }
    // The earlier of the two goes first, otherwise the line would run backwards in time. In a flat
    // bucket low and high are the same point, which is added once.
    out.push_back(points[std::min(low, high)]);
    if (low != high) out.push_back(points[std::max(low, high)]);
  }
  return out;
}

// Gives local time, while the CSV export writes its times with utcText().
QString clockText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The first test that applies wins: a lost link covers whatever is known of the device, and a
// device not yet checked is not called silent.
QString stateText(const DeviceHealth& d, bool linkUp) {
  if (!linkUp) return QStringLiteral("link lost");
  if (!d.checked) return QStringLiteral("not checked yet");
  if (!d.answering) {
    if (!d.silentSinceMs)
      return d.everAnswered ? QStringLiteral("not answering") : QStringLiteral("not seen yet");
    return QStringLiteral("not answering since ") + clockText(*d.silentSinceMs);
  }
  if (d.address.type == DeviceType::SourceController) {
    // A source controller with no state text is shown by its code instead.
    const QString text = QString::fromStdString(d.stateText);
    return text.isEmpty() ? QStringLiteral("state ") + QString::fromStdString(d.stateCode) : text;
  }
  return QStringLiteral("answering");
}

}  // namespace

InstallationView::InstallationView(QWidget* parent) : QWidget(parent) {
  setObjectName("InstallationView");
  setWindowTitle(QStringLiteral("Installation"));
  monitoring_ = new QCheckBox(QStringLiteral("Monitor every device"), this);
  monitoring_->setObjectName("MonitorCheckBox");
  table_ = new QTableWidget(0, kColumns, this);
  table_->setObjectName("InstallationTable");
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("Device"), QStringLiteral("State"), QStringLiteral("Hottest channel")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  note_ = new QLabel(this);
  note_->setObjectName("HistoryNote");

  range_ = new QComboBox(this);
  range_->setObjectName("RangeComboBox");
  range_->addItems(
      {QStringLiteral("Last hour"), QStringLiteral("Last day"), QStringLiteral("Last week")});
  threshold_ = new QSpinBox(this);
  threshold_->setObjectName("ThresholdSpinBox");
  threshold_->setRange(1, 99);
  threshold_->setSuffix(QStringLiteral(" °C"));
  threshold_->setValue(kDefaultTemperatureThreshold);
  // Off, like the export button, until redraw() finds a device to plot.
  threshold_->setEnabled(false);
  export_ = new QPushButton(QStringLiteral("Export CSV"), this);
  export_->setObjectName("ExportCsvButton");
  export_->setEnabled(false);

  chart_ = new QChart();
  chart_->legend()->setAlignment(Qt::AlignBottom);
  plotView_ = new QChartView(chart_, this);
  plotView_->setObjectName("PlotView");
  plotView_->setRenderHint(QPainter::Antialiasing);
  // Drag a span to zoom into it; the range box shows the whole span again.
  plotView_->setRubberBand(QChartView::HorizontalRubberBand);
  plotView_->setMinimumHeight(260);

  auto* controls = new QHBoxLayout();
  controls->addWidget(new QLabel(QStringLiteral("Range:"), this));
  controls->addWidget(range_);
  controls->addWidget(new QLabel(QStringLiteral("Threshold:"), this));
  controls->addWidget(threshold_);
  controls->addStretch(1);
  controls->addWidget(export_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(monitoring_);
  layout->addWidget(table_, 2);
  layout->addWidget(note_);
  layout->addLayout(controls);
  layout->addWidget(plotView_, 3);

  connect(monitoring_, &QCheckBox::toggled, this, &InstallationView::monitoringSwitched);
  connect(table_, &QTableWidget::itemSelectionChanged, this, &InstallationView::pickRow);
  // Draws what is at hand first and then asks for the new span, since after a change from an hour
  // to a week samples_ may hold too little.
  connect(range_, &QComboBox::currentIndexChanged, this, [this] {
    redraw();
    if (!plotted_.empty()) emit samplesWanted(QString::fromStdString(plotted_), spanMs(range()));
  });
  connect(threshold_, &QSpinBox::valueChanged, this, [this](int celsius) {
    if (plotted_.empty()) return;
    // Kept until a report of the device carries the same threshold. redraw() prefers this value,
    // so a report from before the change does not put the box back.
    setHere_[plotted_] = celsius;
    emit thresholdChanged(QString::fromStdString(plotted_), celsius);
    redraw();
  });
  connect(export_, &QPushButton::clicked, this, &InstallationView::chooseExportFile);
  redraw();
}

std::int64_t InstallationView::spanMs(Range range) {
  switch (range) {
    case Range::Hour:
      return 3'600'000;
    case Range::Day:
      return 86'400'000;
    case Range::Week:
      return 7 * 86'400'000LL;
  }
  return 3'600'000;
}

void InstallationView::setRange(Range range) {
  // The box's index stands for the Range value, so its entries must stay in the order of the
  // enumerators. A new index also runs the handler that redraws and asks for samples.
  range_->setCurrentIndex(static_cast<int>(range));
}

InstallationView::Range InstallationView::range() const {
  // A combo box with nothing chosen gives -1, which becomes 0 here.
  return static_cast<Range>(std::clamp(range_->currentIndex(), 0, 2));
}

void InstallationView::showMonitoring(bool on) {
  // Keeps monitoringSwitched for the user's clicks; a state set from the program is not reported
  // back.
  const QSignalBlocker block(monitoring_);
  monitoring_->setChecked(on);
}

void InstallationView::showHistoryNote(const QString& text) {
  note_->setText(text);
}

void InstallationView::showDevices(const std::vector<DeviceHealth>& devices, bool alarm,
                                   bool linkUp) {
  devices_ = devices;
  for (const DeviceHealth& d : devices) {
    // The report has caught up with the user's choice. After setting 70, a report of 60 leaves the
    // entry and one of 70 removes it; from then on the reported threshold counts again.
    if (auto it = setHere_.find(d.address.key());
        it != setHere_.end() && it->second == d.threshold) {
      setHere_.erase(it);
    }
  }
  // Changing the rows and selecting one below would otherwise run pickRow() as if the user had
  // clicked.
  const QSignalBlocker block(table_);
  table_->setRowCount(static_cast<int>(devices.size()));
  int selected = -1;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const DeviceHealth& d = devices[i];
    const int row = static_cast<int>(i);
    // Items are reused from one refresh to the next, so colours and tool tip are cleared first;
    // else the red of an alarm that has passed would stay.
    const auto cell = [&](int column, const QString& text) {
      QTableWidgetItem* item = table_->item(row, column);
      if (!item) {
        item = new QTableWidgetItem();
        table_->setItem(row, column, item);
      }
      item->setText(text);
      item->setBackground(QBrush());
      item->setForeground(QBrush());
      item->setToolTip({});
      return item;
    };
    QTableWidgetItem* name = cell(kDeviceColumn, QString::fromStdString(deviceRowText(d.address)));
    // pickRow() reads the key back from here; the visible text is only for the reader.
    name->setData(Qt::UserRole, QString::fromStdString(d.address.key()));
    QTableWidgetItem* state = cell(kStateColumn, stateText(d, linkUp));
    // Grey comes before the state's colour: a source controller that does not answer is not
    // painted even if it has a stateColour.
    if (!linkUp || !d.checked || !d.answering) {
      state->setForeground(QBrush(Qt::gray));
    } else if (d.address.type == DeviceType::SourceController && d.stateColour) {
      state->setBackground(QColor(d.stateColour->red, d.stateColour->green, d.stateColour->blue));
      state->setForeground(QBrush(Qt::black));
    }
    QString hottest;
    QString all;
    if (const auto h = d.hottest()) {
      hottest = QStringLiteral("ch %1: %2 °C").arg(h->first).arg(h->second);
      // Readings count channels from 0 and the text from 1: c = 0 appears as "ch 1".
      for (int c = 0; c < d.channels && c < 4; ++c) {
        if (const auto t = d.reading(ReadingId::Temperature, static_cast<std::size_t>(c))) {
          all += QStringLiteral("ch %1: %2 °C\n").arg(c + 1).arg(*t);
        }
      }
    }
    QTableWidgetItem* hot = cell(kHottestColumn, hottest);
    hot->setToolTip(all.trimmed());
    // Has to come after the cells are filled, because cell() resets their colours.
    if (d.alarm()) {
      hot->setBackground(QColor(255, 0, 0));
      hot->setForeground(QBrush(Qt::white));
      name->setForeground(QBrush(QColor(200, 0, 0)));
    }
    if (d.address.key() == plotted_) selected = row;
  }
  // The selection follows the device's key, so it stays with the device when its row moves. If the
  // device is no longer listed, plotted_ is kept and its curve stays.
  if (selected >= 0) table_->selectRow(selected);
  // Emitted only when the state flips, not at each refresh.
  if (alarm != alarm_) {
    alarm_ = alarm;
    emit alarmChanged(alarm);
  }
  redraw();
}

void InstallationView::pickRow() {
  const QList<QTableWidgetItem*> items = table_->selectedItems();
  if (items.isEmpty()) return;
  const QTableWidgetItem* name = table_->item(items.front()->row(), kDeviceColumn);
  if (!name) return;
  const std::string key = name->data(Qt::UserRole).toString().toStdString();
  // Only a device with channels has samples to plot.
  const std::optional<DeviceAddress> device = deviceAddressOf(key);
  // A refused pick leaves the current plot alone. Picking the plotted device again stops here too,
  // so its samples are not thrown away and asked for a second time.
  if (!device || !hasChannels(device->type) || key == plotted_) return;
  plotted_ = key;
  samples_.clear();
  redraw();
  // Comes last: a directly connected receiver may call showSamples() at once, and a clear after
  // that would lose the samples.
  emit samplesWanted(QString::fromStdString(key), spanMs(range()));
}

void InstallationView::showSamples(const std::string& device, std::vector<Sample> samples,
                                   std::int64_t nowMs) {
  // Sets the device as well, so a plot can be shown without a pick in the table; the row is
  // selected at the next showDevices().
  plotted_ = device;
  samples_ = std::move(samples);
  nowMs_ = nowMs;
  redraw();
}

void InstallationView::addSamples(const std::vector<Sample>& fresh, std::int64_t nowMs) {
  for (const Sample& s : fresh) {
    // Samples of other devices are dropped here; theirs are asked for when they are picked.
    if (s.device == plotted_) samples_.push_back(s);
  }
  nowMs_ = nowMs;
  // Nothing older than the longest range is ever shown.
  const std::int64_t oldest = nowMs - spanMs(Range::Week);
  // Relies on samples_ being in order of time: everything before the first sample that is young
  // enough goes. If none is, the search ends at end() and the list is emptied.
  const auto keep = std::find_if(samples_.begin(), samples_.end(),
                                 [&](const Sample& s) { return s.timeMs >= oldest; });
  samples_.erase(samples_.begin(), keep);
  // At most one redraw a second comes from new samples: the first batch starts the timer and later
  // ones only add to samples_ until it fires. With `this` as its context, the timer does nothing
  // once the view is gone.
  if (redrawDue_) return;
  redrawDue_ = true;
  QTimer::singleShot(1000, this, [this] {
    redrawDue_ = false;
    redraw();
  });
}

void InstallationView::redraw() {
  chart_->removeAllSeries();
  // The series go first, then their axes. axes() returns a list of its own, so removing inside the
  // loop is fine, and removeAxis() hands the axis back to the caller, who has to delete it.
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  const bool plotting = !plotted_.empty();
  threshold_->setEnabled(plotting);
  export_->setEnabled(plotting);
  if (!plotting) {
    chart_->setTitle(QStringLiteral("Choose an amplifier in the list to see its history"));
    return;
  }
  const auto health = std::find_if(devices_.begin(), devices_.end(), [&](const DeviceHealth& d) {
    return d.address.key() == plotted_;
  });
  const auto setHere = setHere_.find(plotted_);
  // The user's choice still on its way comes first, then the last report, then the default. With
  // 70 chosen here and 60 reported, the line is drawn at 70.
  const int threshold = setHere != setHere_.end()  ? setHere->second
                        : health != devices_.end() ? health->threshold
                                                   : kDefaultTemperatureThreshold;
  {
    // Unblocked, the box's handler would store this value as the user's choice, emit
    // thresholdChanged and call redraw() again from within itself.
    const QSignalBlocker block(threshold_);
    threshold_->setValue(threshold);
  }
  chart_->setTitle(
      QString::fromStdString(deviceRowText(deviceAddressOf(plotted_).value_or(DeviceAddress{}))));

  // The span ends at the time given with the last samples, not at the computer's clock, so the
  // plot moves on only as samples come in.
  const std::int64_t to = nowMs_;
  const std::int64_t from = to - spanMs(range());
  std::array<QList<QPointF>, 4> temperature;
  std::array<QList<QPointF>, 4> meter;
  for (const Sample& s : samples_) {
    // The channel limits also guard the arrays of four below: channel 1 goes to slot 0 and channel
    // 4 to slot 3, while 0 or 5 would fall outside.
    if (s.device != plotted_ || s.timeMs < from || s.timeMs > to || s.channel < 1 ||
        s.channel > 4 || (s.quantity != ReadingId::Temperature && s.quantity != ReadingId::Meter)) {
      continue;
    }
    auto& list = s.quantity == ReadingId::Temperature ? temperature : meter;
    list[static_cast<std::size_t>(s.channel - 1)].push_back(
        QPointF(static_cast<qreal>(s.timeMs), s.value));
  }
  auto* time = new QDateTimeAxis();
  time->setFormat(range() == Range::Hour ? QStringLiteral("HH:mm") : QStringLiteral("dd.MM HH:mm"));
  time->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
  auto* values = new QValueAxis();
  // A fixed scale keeps a curve at the same height from one redraw to the next; values outside 0
  // to 100 leave the plot.
  values->setRange(0, 100);
  values->setTitleText(QStringLiteral("°C, meter"));
  chart_->addAxis(time, Qt::AlignBottom);
  chart_->addAxis(values, Qt::AlignLeft);
  const auto add = [&](QLineSeries* series) {
    // The series must be in the chart before an axis can be attached to it; from here on the chart
    // owns it.
    chart_->addSeries(series);
    series->attachAxis(time);
    series->attachAxis(values);
  };
  for (std::size_t c = 0; c < 4; ++c) {
    if (!temperature[c].isEmpty()) {
      auto* series = new QLineSeries();
      series->setName(QStringLiteral("ch %1 °C").arg(c + 1));
      // A channel's two curves share a colour: solid for the temperature, dotted for the meter.
      series->setPen(QPen(kChannelColours[c], 2));
      series->replace(decimated(temperature[c]));
      add(series);
    }
    if (!meter[c].isEmpty()) {
      auto* series = new QLineSeries();
      series->setName(QStringLiteral("ch %1 meter").arg(c + 1));
      series->setPen(QPen(kChannelColours[c], 1, Qt::DotLine));
      series->replace(decimated(meter[c]));
      add(series);
    }
  }
  auto* line = new QLineSeries();
  line->setObjectName("ThresholdLine");
  line->setName(QStringLiteral("threshold %1 °C").arg(threshold));
  line->setPen(QPen(QColor(220, 0, 0), 1, Qt::DashLine));
  // Two points, one at each end of the span, are enough for a level line.
  line->append(static_cast<qreal>(from), threshold);
  line->append(static_cast<qreal>(to), threshold);
  add(line);
}

// Writes the samples themselves, not the thinned curve, so a week may give far more rows than the
// plot has points. Unlike redraw(), it does not filter by quantity or channel.
std::string InstallationView::shownCsv() const {
  std::ostringstream out;
  out << "time,device,quantity,channel,value\n";
  const std::int64_t from = nowMs_ - spanMs(range());
  for (const Sample& s : samples_) {
    if (s.device != plotted_ || s.timeMs < from || s.timeMs > nowMs_) continue;
    std::ostringstream value;
    value << s.value;
    out << csvLine({utcText(s.timeMs), s.device, quantityName(s.quantity),
                    std::to_string(s.channel), value.str()})
        << '\n';
  }
  return out.str();
}

std::optional<std::string> InstallationView::exportCsv(const std::filesystem::path& path) const {
  const std::string text = shownCsv();
  // The span only views the bytes of `text`, which therefore has to live until the call returns.
  // An empty result means success; chooseExportFile() shows anything else as the error.
  return replaceFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void InstallationView::chooseExportFile() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"),
                                                    QString::fromStdString(plotted_ + ".csv"),
                                                    QStringLiteral("CSV (*.csv)"));
  // Empty when the user cancelled the file dialog.
  if (path.isEmpty()) return;
  if (const auto error = exportCsv(path.toStdString())) {
    QMessageBox::critical(this, QStringLiteral("Export CSV"), QString::fromStdString(*error));
  }
}

}  // namespace mlink::ui
