#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/frame_monitor.h"

namespace mlink::ui {

class TForm1;

// The frames the decoded bus monitor keeps, as a table: the last kMaxRows
// (older ones go), and of them the ones the filter lets through.
class FrameRowModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // 32 bytes a row and 8 for the filter's index: about 4 MB when full.
  static constexpr std::size_t kMaxRows = 100'000;
  enum Column { Time, From, To, Setting, Channel, Value, Answer, Frame, Columns };

  explicit FrameRowModel(QObject* parent = nullptr, std::size_t maxRows = kMaxRows);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void addRows(const std::vector<FrameRow>& rows);
  // Only rows that name `device` ("Z0") and are about `setting` ("Level");
  // empty: any.
  void setFilter(const std::string& device, const std::string& setting);
  void clear();

  // The rows that pass the filter, oldest first.
  std::size_t shownCount() const { return shown_.size(); }
  const FrameRow& shownRow(std::size_t i) const;
  std::size_t keptCount() const { return rows_.size(); }
  // Every device and setting the kept rows have named so far.
  const std::set<std::string>& devices() const { return devices_; }
  const std::set<std::string>& settings() const { return settings_; }
  // The shown rows as a CSV file's text.
  std::string csv() const;

 signals:
  // A device or setting name came up that the filter lists did not have.
  void namesGrew();

 private:
  bool passes(const FrameRow& row) const;

  std::size_t maxRows_;
  std::deque<FrameRow> rows_;
  std::uint64_t firstNumber_ = 0;    // the number of rows_.front(), counted from the first row ever
  std::deque<std::uint64_t> shown_;  // numbers of the rows that pass, rising
  std::string device_;
  std::string setting_;
  std::set<std::string> devices_;
  std::set<std::string> settings_;
};

// The decoded bus monitor: a window of its own beside the main window with
// every frame the program sent, took as an answer or heard, decoded by the
// settings table. It watches only while it shows: the bus thread decodes
// frames for it from its opening to its closing, and nothing else goes on
// the wire for it.
class BusMonitor final : public QWidget {
  Q_OBJECT

 public:
  explicit BusMonitor(TForm1& form1);
  ~BusMonitor() override;

  // New rows from the bus thread; while paused they wait (at most the
  // model's limit) and are shown on resume.
  void addRows(std::vector<FrameRow> rows);
  void setPaused(bool paused);
  bool paused() const { return paused_; }
  std::size_t heldCount() const { return held_.size(); }
  // Writes the rows the filter shows to `path` as a whole file; the reason
  // when it could not.
  std::optional<std::string> exportCsv(const std::string& path) const;

  FrameRowModel& model() { return *model_; }
  QTableView* table() const { return table_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing (not hiding, which the main window's end does too, nor
  // minimising) takes the tap off the bus.
  void closeEvent(QCloseEvent* event) override;

 private:
  void watch(bool on);
  void applyFilter();
  void refillFilterLists();
  void showCount();
  void exportClick();

  TForm1& form1_;
  FrameRowModel* model_;
  QTableView* table_;
  QComboBox* deviceFilter_;
  QComboBox* settingFilter_;
  QCheckBox* pause_;
  QPushButton* export_;
  QPushButton* clear_;
  QLabel* count_;
  std::vector<FrameRow> held_;
  bool paused_ = false;
  bool watching_ = false;
};

}  // namespace mlink::ui
