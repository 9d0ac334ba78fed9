#include "ui/connection_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mlink::ui {

namespace {

// The row that stands for no link named at all: what the window looks for
// when nothing was chosen yet.
const LinkSpec kFirstAdapter{};

// The part of the dialog that offers a link; the first adapter is a port of
// this computer.
LinkGroup groupOf(LinkType type) {
  const LinkKind* kind = linkKindOf(type);
  return kind == nullptr ? LinkGroup::Port : kind->group;
}

bool isTyped(LinkType type) {
  const LinkKind* kind = linkKindOf(type);
  return kind != nullptr && kind->typed;
}

QVariant typeData(LinkType type) {
  return static_cast<int>(type);
}

LinkType typeOf(const QVariant& data) {
  return static_cast<LinkType>(data.toInt());
}

// A port as the technician knows it: what it is, its serial number and its
// device node ("FTDI FT232R USB UART, serial number A6008isP (/dev/ttyUSB0)");
// the node alone where it says nothing about itself.
QString rowText(const PortInfo& port) {
  std::string text = port.name;
  if (!port.serial.empty())
    text += (text.empty() ? "serial number " : ", serial number ") + port.serial;
  if (text.empty())
    return QString::fromStdString(port.path.empty() ? linkText(port.link) : port.path);
  if (!port.path.empty()) text += " (" + port.path + ")";
  return QString::fromStdString(text);
}

// The details: the link as the command line names it, and the stable name
// of its node.
QString rowDetails(const PortInfo& port) {
  std::string text = linkText(port.link);
  if (!port.byIdPath.empty()) text += "\n" + port.byIdPath;
  return QString::fromStdString(text);
}

// A device number left out means device 0; a device node is the same port
// when its adapter's serial number is.
bool samePort(const LinkSpec& row, const LinkSpec& wanted) {
  if (row.type != wanted.type) return false;
  const LinkKind* kind = linkKindOf(row.type);
  if (kind != nullptr && kind->value == LinkValue::Number) {
    return row.value == wanted.value || (wanted.value.empty() && row.value == "0");
  }
  return row.value == wanted.value || (!row.serial.empty() && row.serial == wanted.serial);
}

}  // namespace

ConnectionDialog::ConnectionDialog(const LinkRequest& current, const std::vector<LinkSpec>& recent,
                                   Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs) {
  setObjectName("ConnectionDialog");
  setWindowTitle("Connection");

  kinds_ = new QButtonGroup(this);
  PortChoice = new QRadioButton("Port of this computer", this);
  PortChoice->setObjectName("PortChoice");
  PortList = new QListWidget(this);
  PortList->setObjectName("PortList");
  PortList->setSelectionMode(QAbstractItemView::SingleSelection);
  RefreshButton = new QPushButton("Refresh", this);
  RefreshButton->setObjectName("RefreshButton");
  // The device node field offers the nodes typed in before.
  PortPaths = new QComboBox(this);
  PortPaths->setObjectName("PortPaths");
  PortPaths->setEditable(true);
  PortPaths->setInsertPolicy(QComboBox::NoInsert);
  // No completion inline: a node typed in is taken as typed.
  PortPaths->setCompleter(nullptr);
  PortPath = PortPaths->lineEdit();
  PortPath->setObjectName("PortPath");
  PortPath->setPlaceholderText("/dev/ttyUSB0");

  ServerChoice = new QRadioButton("Serial server", this);
  ServerChoice->setObjectName("ServerChoice");
  ServerProtocol = new QComboBox(this);
  ServerProtocol->setObjectName("ServerProtocol");
  // The protocols of the serial servers, the preferred one first.
  for (const bool preferred : {true, false}) {
    for (const LinkKind& kind : linkKinds()) {
      if (kind.group == LinkGroup::Server && kind.typed && kind.preferred == preferred) {
        ServerProtocol->addItem(
            QString::fromUtf8(kind.label.data(), static_cast<qsizetype>(kind.label.size())),
            typeData(kind.type));
      }
    }
  }
  ServerAddress = new QComboBox(this);
  ServerAddress->setObjectName("ServerAddress");
  ServerAddress->setEditable(true);
  ServerAddress->setInsertPolicy(QComboBox::NoInsert);
  ServerAddress->lineEdit()->setPlaceholderText("host:port");
  const LinkKind* node = typedLinkKind(LinkGroup::Port);
  for (const LinkSpec& link : recent) {
    const LinkKind* kind = linkKindOf(link.type);
    if (kind != nullptr && kind->remote) {
      ServerAddress->addItem(QString::fromStdString(link.value), typeData(link.type));
    } else if (kind != nullptr && kind == node) {
      PortPaths->addItem(QString::fromStdString(link.value));
    }
  }
  ServerAddress->setCurrentIndex(-1);
  PortPaths->setCurrentIndex(-1);

  SimChoice = new QRadioButton("Simulated bus", this);
  SimChoice->setObjectName("SimChoice");
  ScenarioFile = new QLineEdit(this);
  ScenarioFile->setObjectName("ScenarioFile");
  ScenarioFile->setPlaceholderText("built-in demo");
  ScenarioBrowse = new QPushButton("...", this);
  ScenarioBrowse->setObjectName("ScenarioBrowse");
  ScenarioBrowse->setFixedWidth(ScenarioBrowse->fontMetrics().horizontalAdvance("....") + 16);

  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName("Buttons");

  for (QRadioButton* kind : {PortChoice, ServerChoice, SimChoice}) kinds_->addButton(kind);

  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(PortChoice, row++, 0, 1, 3);
  grid->addWidget(PortList, row, 1, 1, 2);
  grid->addWidget(RefreshButton, row++, 3, Qt::AlignTop);
  grid->addWidget(new QLabel("Device node: ", this), row, 1);
  grid->addWidget(PortPaths, row++, 2, 1, 2);
  grid->setRowMinimumHeight(row++, 8);
  grid->addWidget(ServerChoice, row++, 0, 1, 3);
  grid->addWidget(new QLabel("Protocol: ", this), row, 1);
  grid->addWidget(ServerProtocol, row++, 2, 1, 2, Qt::AlignLeft);
  grid->addWidget(new QLabel("Address: ", this), row, 1);
  grid->addWidget(ServerAddress, row++, 2, 1, 2);
  grid->setRowMinimumHeight(row++, 8);
  grid->addWidget(SimChoice, row++, 0, 1, 3);
  grid->addWidget(new QLabel("Scenario: ", this), row, 1);
  auto* scenario = new QHBoxLayout;
  scenario->addWidget(ScenarioFile, 1);
  scenario->addWidget(ScenarioBrowse);
  grid->addLayout(scenario, row++, 2, 1, 2);
  grid->setColumnMinimumWidth(0, 16);
  grid->setColumnStretch(2, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(Buttons);
  PortList->setMinimumWidth(PortList->fontMetrics().averageCharWidth() * 60);
  PortList->setFixedHeight(PortList->fontMetrics().lineSpacing() * 6 + 2 * PortList->frameWidth() +
                           PortList->horizontalScrollBar()->sizeHint().height());

  // Working in a part chooses it.
  connect(PortList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0) return;
    PortChoice->setChecked(true);
    const QSignalBlocker block(PortPath);
    const LinkSpec& link = rows_[static_cast<std::size_t>(row)];
    PortPath->setText(QString::fromStdString(isTyped(link.type) ? link.value : std::string()));
    updateOk();
  });
  // A node typed in, or one typed before, is not the listed port that was selected.
  const auto nodeChosen = [this] {
    {
      const QSignalBlocker block(PortList);
      PortList->setCurrentRow(-1);
      PortList->clearSelection();
    }
    PortChoice->setChecked(true);
    updateOk();
  };
  connect(PortPath, &QLineEdit::textEdited, this, nodeChosen);
  connect(PortPaths, &QComboBox::activated, this, nodeChosen);
  connect(RefreshButton, &QPushButton::clicked, this, &ConnectionDialog::refreshPorts);
  connect(ServerAddress, &QComboBox::activated, this, [this](int index) {
    // A recent server comes with the protocol it was used with.
    const int protocol = ServerProtocol->findData(ServerAddress->itemData(index));
    if (protocol >= 0) ServerProtocol->setCurrentIndex(protocol);
    ServerChoice->setChecked(true);
    updateOk();
  });
  connect(ServerAddress, &QComboBox::editTextChanged, this, [this] {
    ServerChoice->setChecked(true);
    updateOk();
  });
  connect(ServerProtocol, &QComboBox::activated, this, [this] {
    ServerChoice->setChecked(true);
    updateOk();
  });
  connect(ScenarioFile, &QLineEdit::textEdited, this, [this] {
    SimChoice->setChecked(true);
    updateOk();
  });
  connect(ScenarioBrowse, &QPushButton::clicked, this, &ConnectionDialog::chooseScenario);
  connect(kinds_, &QButtonGroup::buttonToggled, this, [this] { updateOk(); });
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  refreshPorts();
  showCurrent(current);
  updateOk();
  // The keys start in the field of the way chosen now. The port list only
  // where it has a row chosen: a list that takes the focus with none makes
  // its first row the choice, in place of a device node typed earlier.
  if (ServerChoice->isChecked()) {
    ServerAddress->setFocus();
  } else if (SimChoice->isChecked()) {
    ScenarioFile->setFocus();
  } else if (PortList->currentRow() >= 0) {
    PortList->setFocus();
  } else {
    PortPaths->setFocus();
  }
}

void ConnectionDialog::refreshPorts() {
  const std::optional<LinkSpec> chosen =
      PortList->currentRow() >= 0
          ? std::optional(rows_[static_cast<std::size_t>(PortList->currentRow())])
          : std::nullopt;
  const QSignalBlocker block(PortList);
  PortList->clear();
  rows_.clear();
  rows_.push_back(kFirstAdapter);
  PortList->addItem(QString::fromStdString(linkText(kFirstAdapter)) + " (the default)");
  for (const PortInfo& port : listPorts()) {
    rows_.push_back(port.link);
    auto* item = new QListWidgetItem(rowText(port), PortList);
    item->setToolTip(rowDetails(port));
  }
  if (chosen) selectPort(*chosen);
  updateOk();
}

void ConnectionDialog::selectPort(const LinkSpec& wanted) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (samePort(rows_[i], wanted)) {
      PortList->setCurrentRow(static_cast<int>(i));
      return;
    }
  }
  PortList->setCurrentRow(-1);
  PortList->clearSelection();
}

void ConnectionDialog::showCurrent(const LinkRequest& current) {
  const LinkSpec& now = current.link;
  switch (groupOf(now.type)) {
    case LinkGroup::Server:
      ServerChoice->setChecked(true);
      ServerProtocol->setCurrentIndex(ServerProtocol->findData(typeData(now.type)));
      ServerAddress->setEditText(QString::fromStdString(now.value));
      return;
    case LinkGroup::Simulator:
      SimChoice->setChecked(true);
      ScenarioFile->setText(QString::fromStdString(now.value));
      return;
    case LinkGroup::Port:
      PortChoice->setChecked(true);
      // Only the listing's kinds (and the first adapter, its first row) have a row.
      if (const LinkKind* kind = linkKindOf(now.type); kind == nullptr || kind->listed) {
        selectPort(now);
      }
      // A node that is not listed (a simulator's terminal, a port the
      // listing does not know) stays as it was typed.
      if (PortList->currentRow() < 0 && isTyped(now.type)) {
        PortPath->setText(QString::fromStdString(now.value));
      }
      return;
  }
}

void ConnectionDialog::chooseScenario() {
  const std::optional<std::string> file =
      dialogs_.chooseFile(FileDialogId::ScenarioDialog, ScenarioFile->text().toStdString());
  if (!file) return;
  ScenarioFile->setText(QString::fromStdString(*file));
  SimChoice->setChecked(true);
  updateOk();
}

std::optional<LinkSpec> ConnectionDialog::choice() const {
  if (PortChoice->isChecked()) {
    if (const int row = PortList->currentRow(); row >= 0) {
      return rows_[static_cast<std::size_t>(row)];
    }
    const std::string path = PortPath->text().trimmed().toStdString();
    const LinkKind* node = typedLinkKind(LinkGroup::Port);
    if (path.empty() || node == nullptr) return std::nullopt;
    return LinkSpec{node->type, path, {}};
  }
  if (ServerChoice->isChecked()) {
    const std::string address = ServerAddress->currentText().trimmed().toStdString();
    if (address.empty() || ServerProtocol->currentIndex() < 0) return std::nullopt;
    return LinkSpec{typeOf(ServerProtocol->currentData()), address, {}};
  }
  if (SimChoice->isChecked()) {
    const LinkKind* sim = typedLinkKind(LinkGroup::Simulator);
    if (sim == nullptr) return std::nullopt;
    return LinkSpec{sim->type, ScenarioFile->text().trimmed().toStdString(), {}};
  }
  return std::nullopt;
}

void ConnectionDialog::updateOk() {
  Buttons->button(QDialogButtonBox::Ok)->setEnabled(choice().has_value());
}

}  // namespace mlink::ui
