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

QString stepText(InstallationTask task, const InstallationRun& run) {
  const char* doing = task == InstallationTask::Restore ? "Restoring" : "Reading";
  return QStringLiteral("%1 %2, device %3 of %4")
      .arg(doing, QString::fromStdString(run.next().key()))
      .arg(run.done() + 1)
      .arg(run.total());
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

InstallationMenu::InstallationMenu(App& app, QListWidget* list, std::function<void()> refresh)
    : QObject(list), app_(app), list_(list), refresh_(std::move(refresh)) {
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
  std::optional<std::string> path = app_.dialogs().chooseFile(id, lastFile_);
  if (path) lastFile_ = *path;
  return path;
}

std::optional<Installation> InstallationMenu::readFile(const std::string& path) {
  InstallationRead read = readInstallationFile(path);
  if (read.installation) return std::move(read.installation);
  app_.log().append(read.problem);
  app_.dialogs().showError(read.problem);
  return std::nullopt;
}

bool InstallationMenu::runSteps(InstallationRun& run) {
  QWidget* window = list_->window();
  QProgressDialog progress(window);
  progress.setObjectName("InstallationProgress");
  progress.setWindowTitle(QString::fromUtf8(installationTaskName(run.task())));
  progress.setWindowModality(Qt::WindowModal);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(0);
  progress.setLabelText(QStringLiteral("Discovering devices..."));
  progress.show();
  QApplication::processEvents();

  run.start();
  refresh_();
  progress.setMaximum(static_cast<int>(run.total()));
  while (!run.allDone()) {
    progress.setValue(static_cast<int>(run.done()));
    progress.setLabelText(stepText(run.task(), run));
    // Between two devices the cancel button and the repaint get their turn;
    // the poll cycle stays held until the run ends.
    QApplication::processEvents();
    if (progress.wasCanceled()) {
      run.cancel();
      refresh_();
      return false;
    }
    run.step();
    refresh_();
  }
  progress.setValue(static_cast<int>(run.total()));
  return true;
}

bool InstallationMenu::backupTo(const std::string& path) {
  InstallationRun run(app_, InstallationTask::Backup);
  if (!runSteps(run)) return false;
  const bool ok = run.finish(path);
  refresh_();
  return ok;
}

bool InstallationMenu::verifyWith(const std::string& path) {
  std::optional<Installation> file = readFile(path);
  if (!file) return false;
  InstallationRun run(app_, InstallationTask::Verify, std::move(*file));
  if (!runSteps(run)) return false;
  const bool ok = run.finish(path);
  refresh_();
  // The heading names the file; its folder is in the log line.
  const std::string name = std::filesystem::path(path).filename().string();
  auto* dialog = new DifferencesDialog(
      run.differences(), QString::fromStdString(printableText(validUtf8(name))), list_->window());
  dialog->show();
  return ok;
}

bool InstallationMenu::restoreFrom(const std::string& path) {
  std::optional<Installation> file = readFile(path);
  if (!file) return false;
  InstallationRun run(app_, InstallationTask::Restore, std::move(*file));
  if (!runSteps(run)) return false;
  const bool ok = run.finish(path);
  refresh_();
  return ok;
}

}  // namespace mlink::ui
