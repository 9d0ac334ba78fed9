/*
 * Backs up, verifies and restores an installation from the device list's context menu and shows
 * the findings in dialogs. start() claims the single running_ slot on the window thread and posts
 * a shared job to the bus thread, where step() handles one device per event and posts itself
 * again; toWindow() carries progress and the result back. A restore goes through start() twice: a
 * dry run whose findings are put to the user, then, if accepted, the run that sends. ended() frees
 * the slot and emits finished; between the two passes of a restore the slot is handed over
 * directly.
 */
#include "ui/installation_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QProgressDialog>
#include <QVBoxLayout>
#include <filesystem>

#include "devices/text_codec.h"

namespace mlink::ui {
namespace {

// An absent value and an empty one look the same: both give an empty cell. validUtf8() comes
// first, so that printableText() and the conversion to QString work on its result.
QString fieldText(const std::optional<std::string>& value) {
  return QString::fromStdString(printableText(validUtf8(value.value_or(""))));
}

}  // namespace

// Fills the table and the text for the clipboard in one pass, so row i of the table is line i of
// the copied text.
DifferencesDialog::DifferencesDialog(const std::vector<InstallationDifference>& differences,
                                     const QString& fileName, QWidget* parent)
    : QDialog(parent) {
  setObjectName("VerifyDialog");
  setWindowTitle(QStringLiteral("Verify installation"));
  // The menu shows this dialog and keeps no pointer to it, so it has to free itself once it is
  // closed.
  setAttribute(Qt::WA_DeleteOnClose);

  auto* heading = new QLabel(
      differences.empty()
          ? QStringLiteral("The devices match %1.").arg(fileName)
          : QStringLiteral("%1 differences from %2:").arg(differences.size()).arg(fileName),
      this);
  heading->setObjectName("VerifyHeading");

  table_ = new QTableWidget(static_cast<int>(differences.size()), 5, this);
  table_->setObjectName("DifferencesTable");
  table_->setHorizontalHeaderLabels({QStringLiteral("Difference"), QStringLiteral("Device"),
                                     QStringLiteral("Setting"), QStringLiteral("In the file"),
                                     QStringLiteral("Now")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  QStringList lines;
  for (std::size_t i = 0; i < differences.size(); ++i) {
    const InstallationDifference& d = differences[i];
    // The cells follow the order of the header labels. The name of the kind is passed with its
    // length, so it needs no terminating null.
    const QStringList cells = {
        QString::fromUtf8(differenceKindName(d.kind).data(),
                          static_cast<int>(differenceKindName(d.kind).size())),
        QString::fromStdString(d.address.key()),
        QString::fromStdString(printableText(validUtf8(d.key))), fieldText(d.file),
        fieldText(d.device)};
    for (int c = 0; c < cells.size(); ++c) {
      table_->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
    }
    lines << QString::fromStdString(differenceLine(d));
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);
  // The last line ends with a newline too; with no differences the text stays empty instead of
  // being a lone newline.
  text_ = lines.isEmpty() ? QString() : lines.join('\n') + '\n';

  copy_ = new QPushButton(QStringLiteral("Copy"), this);
  copy_->setObjectName("CopyDifferences");
  copy_->setEnabled(!differences.empty());
  connect(copy_, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(text_); });
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(copy_);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  resize(560, 320);
  // The keys reach the table first: it is what the dialog is about.
  table_->setFocus();
}

// The number of frames alone picks the heading, while the changes fill the table. With 0 frames
// the table can still have rows, for instance for a device that is not on the bus.
RestoreConfirmDialog::RestoreConfirmDialog(const std::vector<InstallationDifference>& changes,
                                           std::size_t frames, const QString& fileName,
                                           QWidget* parent)
    : QDialog(parent) {
  setObjectName("RestoreConfirmDialog");
  setWindowTitle(QStringLiteral("Restore installation"));
  setAttribute(Qt::WA_DeleteOnClose);
  const QString question =
      frames == 0
          ? QStringLiteral("The devices hold what %1 holds; a restore sends nothing.").arg(fileName)
          : QStringLiteral("Restoring %1 sends %2 settings. What it changes:")
                .arg(fileName)
                .arg(frames);
  auto* heading = new QLabel(question, this);
  heading->setObjectName("RestoreQuestion");

  table_ = new QTableWidget(0, 4, this);
  table_->setObjectName("RestoreChanges");
  table_->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("Setting"),
                                     QStringLiteral("Now"), QStringLiteral("From the file")});
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (const InstallationDifference& d : changes) {
    QString now = fieldText(d.device);
    QString setting = QString::fromStdString(printableText(validUtf8(d.key)));
    // Missing is tested before the skip, so an absent device is listed even if the setting is an
    // empty name. For a device that is there, a "name" that is empty in the file and "Hall" on the
    // device gets no row.
    if (d.kind == DifferenceKind::Missing) {
      now = QStringLiteral("not on the bus: not restored");
    } else if (d.kind == DifferenceKind::New || (d.key == "name" && d.file.value_or("").empty())) {
      // Not the restore's: an empty name in the file is never stored.
      continue;
    } else if (d.kind == DifferenceKind::Unread) {
      now = QStringLiteral("not read");
    }
    const QStringList cells = {QString::fromStdString(d.address.key()), setting, now,
                               fieldText(d.file)};
    // Skipped changes leave gaps in the input, so a row is appended for each one shown instead of
    // using the index of the change.
    const int row = table_->rowCount();
    table_->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) table_->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  table_->resizeColumnsToContents();
  table_->horizontalHeader()->setStretchLastSection(true);

  auto* restore = new QPushButton(QStringLiteral("Restore"), this);
  restore->setObjectName("RestoreConfirmButton");
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName("RestoreCancelButton");
  // Enter pressed in the table goes to the default button, so sending settings takes a deliberate
  // choice of Restore.
  cancel->setDefault(true);
  connect(restore, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(restore);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  resize(560, 320);
  // The keys reach the table first: it is what the dialog is about.
  table_->setFocus();
}

// The flag only picks the heading; the three lists are shown either way, so a partial restore can
// still be read item by item.
RestoreSummaryDialog::RestoreSummaryDialog(const RestoreSummary& summary, bool ok,
                                           const QString& fileName, QWidget* parent)
    : QDialog(parent) {
  setObjectName("RestoreSummaryDialog");
  setWindowTitle(QStringLiteral("Restore installation"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* heading =
      new QLabel(ok ? QStringLiteral("%1 restored.").arg(fileName)
                    : QStringLiteral("%1 restored in part; the log says more.").arg(fileName),
                 this);
  heading->setObjectName("RestoreSummaryHeading");
  auto* list = new QListWidget(this);
  list->setObjectName("RestoreSummaryList");
  // Writes one titled part to the list and to text_ together, so the order of the calls below is
  // the order in both. An empty part still appears: with nothing refused, the text gets "Refused:"
  // and then "  none". The items attach themselves to the list, which owns them.
  const auto part = [&](const QString& title, const std::vector<std::string>& items) {
    text_ += title + '\n';
    auto* head = new QListWidgetItem(title, list);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    if (items.empty()) {
      text_ += QStringLiteral("  none\n");
      new QListWidgetItem(QStringLiteral("  none"), list);
    }
    for (const std::string& item : items) {
      const QString line = "  " + QString::fromStdString(printableText(validUtf8(item)));
      text_ += line + '\n';
      new QListWidgetItem(line, list);
    }
  };
  part(QStringLiteral("Restored:"), summary.restored);
  part(QStringLiteral("Refused:"), summary.refused);
  part(QStringLiteral("Not read:"), summary.notRead);

  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(list, 1);
  layout->addLayout(buttons);
  resize(420, 360);
  list->setFocus();
}

// A run on the bus thread; only jobs there touch it.
struct InstallationMenu::InstallationJob {
  // Created by the first job on the bus thread and reset there before the result goes to the
  // window, so the run is destroyed on the thread that used it.
  std::unique_ptr<InstallationRun> run;
  std::string path;
  // Set by a posted job and not by the progress dialog's slot itself: step() reads it on the same
  // thread, so it needs no lock.
  bool cancelled = false;
  // A restore's dry run keeps the file for the restore that may follow.
  Installation file;
  // Its dryRun flag decides the label of the progress and whether the result leads to the question
  // or to the summary.
  RestoreChoice choice;
};

// The list is the parent, so this object and its actions go when the list does. A triggered action
// does nothing further if choose() gives no path, be it for a cancelled file dialog or a run under
// way.
InstallationMenu::InstallationMenu(TForm1& form1, QListWidget* list)
    : QObject(list), form1_(form1), list_(list) {
  setObjectName("InstallationMenu");
  backup_ = new QAction(QStringLiteral("Back up installation..."), this);
  backup_->setObjectName("BackupInstallationAction");
  verify_ = new QAction(QStringLiteral("Verify installation..."), this);
  verify_->setObjectName("VerifyInstallationAction");
  restore_ = new QAction(QStringLiteral("Restore installation..."), this);
  restore_->setObjectName("RestoreInstallationAction");
  connect(backup_, &QAction::triggered, this, [this] {
    if (auto path = choose(FileDialogId::InstallationSaveDialog)) backupTo(*path);
  });
  connect(verify_, &QAction::triggered, this, [this] {
    if (auto path = choose(FileDialogId::InstallationOpenDialog)) verifyWith(*path);
  });
  connect(restore_, &QAction::triggered, this, [this] {
    if (auto path = choose(FileDialogId::InstallationOpenDialog)) restoreFrom(*path);
  });

  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The menu lives on the stack for one exec(). The actions are only lent to it; they belong to
    // this object and serve the next menu as well.
    QMenu menu(list_);
    menu.addAction(backup_);
    menu.addAction(verify_);
    menu.addAction(restore_);
    // For a scroll area such as this list, Qt gives the point in coordinates of the viewport, so
    // the viewport has to map it.
    menu.exec(list_->viewport()->mapToGlobal(at));
  });
}

// Returns nothing while a run is under way, before any file dialog opens. The three actions share
// lastFile_, so a file just backed up is the one proposed for the next verify; a cancelled dialog
// leaves it as it was.
std::optional<std::string> InstallationMenu::choose(FileDialogId id) {
  if (running_) return std::nullopt;
  std::optional<std::string> path = form1_.dialogs().chooseFile(id, lastFile_);
  if (path) lastFile_ = *path;
  return path;
}

// On failure the problem is logged and shown here, so callers only have to stop.
std::optional<Installation> InstallationMenu::readFile(const std::string& path) {
  InstallationRead read = readInstallationFile(path);
  if (read.installation) return std::move(read.installation);
  // The session's log is reached through the bus thread. The text is copied into the job because
  // that may run after this function has returned.
  form1_.post([problem = read.problem](BusContext& c) { c.session().log().append(problem); });
  form1_.dialogs().showError(read.problem);
  return std::nullopt;
}

// progress_ becomes null when the dialog is deleted, so a late report is dropped. The first report
// with a total also ends the busy display that start() sets up.
void InstallationMenu::showProgress(const QString& label, int done, int total) {
  if (!progress_) return;
  progress_->setMaximum(total);
  progress_->setValue(done);
  progress_->setLabelText(label);
}

void InstallationMenu::ended(bool ok) {
  // Cleared before the signal goes out, so that a slot connected to finished can start the next
  // run at once.
  running_ = false;
  if (progress_) {
    // hide() and not close(): closing a QProgressDialog emits canceled, which would post a cancel
    // for a run that is over.
    progress_->hide();
    progress_->deleteLater();
  }
  emit finished(ok);
}

// Must be called on the window thread. A call during a run returns without a signal; otherwise the
// slot is taken before anything is posted, so a second call cannot overlap the first.
void InstallationMenu::start(InstallationTask task, Installation file, const std::string& path,
                             RestoreChoice choice) {
  if (running_) return;
  running_ = true;
  progress_ = new QProgressDialog(list_->window());
  progress_->setObjectName("InstallationProgress");
  progress_->setWindowTitle(QString::fromUtf8(installationTaskName(task)));
  progress_->setWindowModality(Qt::WindowModal);
  // Without these two the dialog would reset and hide itself on reaching its maximum, while the
  // result is still being worked out; ended() or confirmRestore() takes it down instead.
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumDuration(0);
  // A maximum of 0 shows a busy bar, since the number of devices is not known until the run has
  // started.
  progress_->setMaximum(0);
  progress_->setLabelText(task == InstallationTask::Restore
                              ? QStringLiteral("Looking for the devices of the file...")
                              : QStringLiteral("Discovering devices..."));
  progress_->show();

  auto job = std::make_shared<InstallationJob>();
  job->path = path;
  job->choice = choice;
  // The run consumes the file, so a dry run keeps a copy for the pass that sends. The copy has to
  // be made before the move into the posted job.
  if (choice.dryRun) job->file = file;
  connect(progress_, &QProgressDialog::canceled, this, [this, job] {
    // Between two devices: the step that runs now ends first.
    form1_.post([job](BusContext&) { job->cancelled = true; });
  });

  // The run is built, started and stepped for the first time inside one job, so the session is
  // used on the bus thread only. The lambda is mutable because it moves the file on into the run.
  form1_.post(
      [this, job, task, file = std::move(file)](BusContext& c) mutable {
        job->run =
            std::make_unique<InstallationRun>(c.session(), task, std::move(file), job->choice);
        job->run->start();
        step(c, job, task);
      },
      true);
}

void InstallationMenu::step(BusContext& c, const std::shared_ptr<InstallationJob>& job,
                            InstallationTask task) {
  InstallationRun& run = *job->run;
  // Tested before allDone(): a cancel that arrives after the last device but before this event
  // still wins, and finish() is not called.
  if (job->cancelled) {
    run.cancel();
    job->run.reset();
    c.toWindow([this] { ended(false); });
    return;
  }
  if (!run.allDone()) {
    // A dry run of a restore only reads, and says so. With 2 of 7 devices done the label ends in
    // "device 3 of 7".
    const char* doing =
        task == InstallationTask::Restore && !job->choice.dryRun ? "Restoring" : "Reading";
    const QString label = QStringLiteral("%1 %2, device %3 of %4")
                              .arg(doing, QString::fromStdString(run.next().key()))
                              .arg(run.done() + 1)
                              .arg(run.total());
    const int done = static_cast<int>(run.done());
    const int total = static_cast<int>(run.total());
    // The numbers and the label are copied because the window may show them after the run has
    // moved on to another device.
    c.toWindow([this, label, done, total] { showProgress(label, done, total); });
    run.step();
    // The next device is an event of its own, so that a cancel posted
    // meanwhile comes first.
    c.thread.post([this, job, task](BusContext& next) { step(next, job, task); });
    return;
  }
  // All results are taken out of the run before job->run is reset below; after that the reference
  // `run` refers to nothing.
  const bool ok = run.finish(job->path);
  const int total = static_cast<int>(run.total());
  std::vector<InstallationDifference> differences = run.differences();
  const RestoreSummary summary = run.summary();
  const std::size_t frames = run.wouldSend().size();
  const bool dryRun = job->choice.dryRun;
  job->run.reset();
  c.toWindow([this, ok, total, task, differences = std::move(differences), summary, frames, dryRun,
              job, path = job->path]() mutable {
    showProgress({}, total, total);
    // The headings name the file; its folder is in the log line.
    const QString name = QString::fromStdString(
        printableText(validUtf8(std::filesystem::path(path).filename().string())));
    if (task == InstallationTask::Verify) {
      auto* dialog = new DifferencesDialog(differences, name, list_->window());
      dialog->show();
    } else if (task == InstallationTask::Restore && dryRun) {
      // A dry run that failed but found differences still leads to the question, and so does one
      // that went well with nothing to send.
      if (!ok && frames == 0 && differences.empty()) {
        // Nothing could be read (a lost link): nothing to ask about.
        ended(false);
        return;
      }
      // There is no ended() on this path: running_ stays set while the question is open, so that
      // no other run can start in between.
      confirmRestore(std::move(differences), frames, std::move(job->file), path);
      return;
    } else if (task == InstallationTask::Restore) {
      auto* dialog = new RestoreSummaryDialog(summary, ok, name, list_->window());
      dialog->show();
    }
    // A backup has no dialog of its own and comes straight here; a verify or a restore ends the
    // run while its dialog stays open.
    ended(ok);
  });
}

void InstallationMenu::confirmRestore(std::vector<InstallationDifference> changes,
                                      std::size_t frames, Installation file,
                                      const std::string& path) {
  // ended() is not called before the question, so the progress dialog of the dry run is taken down
  // here; the second pass makes a new one.
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
  }
  const QString name = QString::fromStdString(
      printableText(validUtf8(std::filesystem::path(path).filename().string())));
  auto* dialog = new RestoreConfirmDialog(changes, frames, name, list_->window());
  // The slot's lambda is not mutable, so it could not move from an Installation captured by value.
  // Through the shared pointer it can.
  auto held = std::make_shared<Installation>(std::move(file));
  connect(dialog, &QDialog::accepted, this, [this, held, path] {
    // start() refuses while running_ is set, so the dry run's hold is dropped just before. Both
    // happen in one slot, which leaves no gap for another action.
    running_ = false;
    start(InstallationTask::Restore, std::move(*held), path);
  });
  // Escape or closing the dialog ends here as well as the Cancel button, and finished reports
  // false.
  connect(dialog, &QDialog::rejected, this, [this] {
    form1_.addToLog("restore cancelled: nothing sent");
    ended(false);
  });
  // open() returns at once; the answer comes through the two slots above.
  dialog->open();
}

void InstallationMenu::backupTo(const std::string& path) {
  start(InstallationTask::Backup, {}, path);
}

// An unreadable file is reported by emitting finished directly: no run has begun, so there is no
// slot or progress dialog for ended() to clear.
void InstallationMenu::verifyWith(const std::string& path) {
  std::optional<Installation> file = readFile(path);
  if (!file) {
    emit finished(false);
    return;
  }
  start(InstallationTask::Verify, std::move(*file), path);
}

void InstallationMenu::restoreFrom(const std::string& path) {
  std::optional<Installation> file = readFile(path);
  if (!file) {
    emit finished(false);
    return;
  }
  // First what it would change, read but not sent; the technician decides.
  start(InstallationTask::Restore, std::move(*file), path, RestoreChoice{{}, true});
}

}  // namespace mlink::ui
