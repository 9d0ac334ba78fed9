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

QString fieldText(const std::optional<std::string>& value) {
  return QString::fromStdString(printableText(validUtf8(value.value_or(""))));
}

}  // namespace

DifferencesDialog::DifferencesDialog(const std::vector<InstallationDifference>& differences,
                                     const QString& fileName, QWidget* parent)
    : QDialog(parent) {
  setObjectName("VerifyDialog");
  setWindowTitle(QStringLiteral("Verify installation"));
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
}

// A run on the bus thread; only jobs there touch it.
struct InstallationMenu::InstallationJob {
  std::unique_ptr<InstallationRun> run;
  std::string path;
  bool cancelled = false;
};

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
    QMenu menu(list_);
    menu.addAction(backup_);
    menu.addAction(verify_);
    menu.addAction(restore_);
    menu.exec(list_->viewport()->mapToGlobal(at));
  });
}

std::optional<std::string> InstallationMenu::choose(FileDialogId id) {
  if (running_) return std::nullopt;
  std::optional<std::string> path = form1_.dialogs().chooseFile(id, lastFile_);
  if (path) lastFile_ = *path;
  return path;
}

std::optional<Installation> InstallationMenu::readFile(const std::string& path) {
  InstallationRead read = readInstallationFile(path);
  if (read.installation) return std::move(read.installation);
  form1_.post([problem = read.problem](BusContext& c) { c.session().log().append(problem); });
  form1_.dialogs().showError(read.problem);
  return std::nullopt;
}

void InstallationMenu::showProgress(const QString& label, int done, int total) {
  if (!progress_) return;
  progress_->setMaximum(total);
  progress_->setValue(done);
  progress_->setLabelText(label);
}

void InstallationMenu::ended(bool ok) {
  running_ = false;
  if (progress_) {
    progress_->hide();
    progress_->deleteLater();
  }
  emit finished(ok);
}

void InstallationMenu::start(InstallationTask task, Installation file, const std::string& path) {
  if (running_) return;
  running_ = true;
  progress_ = new QProgressDialog(list_->window());
  progress_->setObjectName("InstallationProgress");
  progress_->setWindowTitle(QString::fromUtf8(installationTaskName(task)));
  progress_->setWindowModality(Qt::WindowModal);
  progress_->setAutoClose(false);
  progress_->setAutoReset(false);
  progress_->setMinimumDuration(0);
  progress_->setMaximum(0);
  progress_->setLabelText(QStringLiteral("Discovering devices..."));
  progress_->show();

  auto job = std::make_shared<InstallationJob>();
  job->path = path;
  connect(progress_, &QProgressDialog::canceled, this, [this, job] {
    // Between two devices: the step that runs now ends first.
    form1_.post([job](BusContext&) { job->cancelled = true; });
  });

  form1_.post(
      [this, job, task, file = std::move(file)](BusContext& c) mutable {
        job->run = std::make_unique<InstallationRun>(c.session(), task, std::move(file));
        job->run->start();
        step(c, job, task);
      },
      true);
}

void InstallationMenu::step(BusContext& c, const std::shared_ptr<InstallationJob>& job,
                            InstallationTask task) {
  InstallationRun& run = *job->run;
  if (job->cancelled) {
    run.cancel();
    job->run.reset();
    c.toWindow([this] { ended(false); });
    return;
  }
  if (!run.allDone()) {
    const char* doing = task == InstallationTask::Restore ? "Restoring" : "Reading";
    const QString label = QStringLiteral("%1 %2, device %3 of %4")
                              .arg(doing, QString::fromStdString(run.next().key()))
                              .arg(run.done() + 1)
                              .arg(run.total());
    const int done = static_cast<int>(run.done());
    const int total = static_cast<int>(run.total());
    c.toWindow([this, label, done, total] { showProgress(label, done, total); });
    run.step();
    // The next device is an event of its own, so that a cancel posted
    // meanwhile comes first.
    c.thread.post([this, job, task](BusContext& next) { step(next, job, task); });
    return;
  }
  const bool ok = run.finish(job->path);
  const int total = static_cast<int>(run.total());
  std::vector<InstallationDifference> differences = run.differences();
  job->run.reset();
  c.toWindow([this, ok, total, task, differences = std::move(differences), path = job->path] {
    showProgress({}, total, total);
    if (task == InstallationTask::Verify) {
      // The heading names the file; its folder is in the log line.
      const std::string name = std::filesystem::path(path).filename().string();
      auto* dialog = new DifferencesDialog(
          differences, QString::fromStdString(printableText(validUtf8(name))), list_->window());
      dialog->show();
    }
    ended(ok);
  });
}

void InstallationMenu::backupTo(const std::string& path) {
  start(InstallationTask::Backup, {}, path);
}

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
  start(InstallationTask::Restore, std::move(*file), path);
}

}  // namespace mlink::ui
