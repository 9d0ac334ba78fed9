#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "monitor/installation_monitor.h"
#include "monitor/monitor_record.h"

class QChart;
class QChartView;

namespace mlink::ui {

// The whole installation at a glance: one row per device (its name, whether
// it answers, a zone's state text on its colour, the hottest channel), and
// the plot of one amplifier's temperatures and meters over the last hour,
// day or week with its threshold as a line. It shows what it is given; the
// owner feeds it from the monitor on the bus thread.
class InstallationView final : public QWidget {
  Q_OBJECT

 public:
  enum class Range { Hour, Day, Week };

  explicit InstallationView(QWidget* parent = nullptr);

  // The devices as the monitor knows them; without `linkUp` every row says
  // "link lost", since nothing of them is known then.
  void showDevices(const std::vector<DeviceHealth>& devices, bool alarm, bool linkUp = true);
  // The stored samples of the plotted amplifier, oldest first, up to `nowMs`.
  void showSamples(const std::string& device, std::vector<Sample> samples, std::int64_t nowMs);
  // New samples of the plotted amplifier as the monitor reads them; the plot
  // follows at most once a second.
  void addSamples(const std::vector<Sample>& fresh, std::int64_t nowMs);
  void showMonitoring(bool on);
  // One line under the table: where the history is, or why it is not kept.
  void showHistoryNote(const QString& text);

  void setRange(Range range);
  Range range() const;
  static std::int64_t spanMs(Range range);
  const std::string& plottedDevice() const { return plotted_; }
  bool alarm() const { return alarm_; }

  // The samples the plot shows (its device, in its range) as CSV:
  // "time,device,quantity,channel,value".
  std::string shownCsv() const;
  // Writes shownCsv() whole to `path`; why it failed, or none.
  std::optional<std::string> exportCsv(const std::filesystem::path& path) const;

  QTableWidget* table() const { return table_; }
  QChartView* plot() const { return plotView_; }

 signals:
  void alarmChanged(bool active);
  // The technician picked an amplifier, or another range: the owner sends
  // its samples (showSamples).
  void samplesWanted(QString device, qint64 spanMs);
  void thresholdChanged(QString device, int celsius);
  void monitoringSwitched(bool on);

 private:
  void redraw();
  void pickRow();
  void chooseExportFile();

  QCheckBox* monitoring_;
  QTableWidget* table_;
  QLabel* note_;
  QComboBox* range_;
  QSpinBox* threshold_;
  QPushButton* export_;
  QChart* chart_;
  QChartView* plotView_;
  std::vector<DeviceHealth> devices_;
  std::string plotted_;
  std::vector<Sample> samples_;
  std::int64_t nowMs_ = 0;
  bool alarm_ = false;
  // Thresholds set here that the monitor has not confirmed yet.
  std::map<std::string, int> setHere_;
  bool redrawDue_ = false;
};

}  // namespace mlink::ui
