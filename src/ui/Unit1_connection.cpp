// The main window's status line: the link's state, the connection dialog
// and "Search again".
#include <QHBoxLayout>

#include "ui/Unit1.h"
#include "ui/connection_dialog.h"
#include "ui/widget_binding.h"

namespace mlink::ui {

namespace {

// Where the technician can start the search again by hand: the automatic
// one has given up, found something it cannot use, or waits for a device
// that may have come back under a name the watch does not look at.
bool searchable(LinkPhase phase) {
  return phase == LinkPhase::NotFound || phase == LinkPhase::Incompatible ||
         phase == LinkPhase::Lost;
}

}  // namespace

QLayout* TForm1::buildStatusLine() {
  LinkStatus = new ElidedLabel(this);
  LinkStatus->setObjectName("LinkStatus");
  ConnectButton = new QPushButton("Connection...", this);
  ConnectButton->setObjectName("ConnectButton");
  SearchAgainButton = new QPushButton("Search again", this);
  SearchAgainButton->setObjectName("SearchAgainButton");
  // Backup, verify and restore of the whole installation, also offered by
  // the device list's context menu.
  InstallationButton = new QPushButton("Installation", this);
  InstallationButton->setObjectName("InstallationButton");
  for (QPushButton* b : {ConnectButton, SearchAgainButton, InstallationButton}) {
    b->setMinimumHeight(b->sizeHint().height());
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  auto* line = new QHBoxLayout;
  line->setSpacing(6);
  line->addWidget(LinkStatus, 1);
  line->addWidget(ConnectButton);
  line->addWidget(SearchAgainButton);
  line->addWidget(InstallationButton);
  statusLine_ = line;
  return line;
}

void TForm1::addToStatusLine(QPushButton* button) {
  statusLine_->insertWidget(statusLine_->indexOf(ConnectButton), button);
}

void TForm1::wireConnections() {
  connect(ConnectButton, &QPushButton::clicked, this, &TForm1::ConnectClick);
  connect(SearchAgainButton, &QPushButton::clicked, this, &TForm1::SearchAgainClick);
  addLinkControl(ConnectButton);
  addLinkControl(SearchAgainButton);
  showLinkState(view_.link);
}

void TForm1::showLinkState(const LinkState& state) {
  LinkStatus->setFullText(QString::fromStdString(linkStateText(state)));
  showSearchAgain(state.phase);
}

void TForm1::showSearchAgain(LinkPhase phase) {
  showEnabled(SearchAgainButton, searchable(phase) && !linkLocked_);
}

void TForm1::ConnectClick() {
  // One dialog at a time; a closed one may wait for its deletion still.
  if (connectionDialog_ && connectionDialog_->isVisible()) {
    connectionDialog_->raise();
    connectionDialog_->activateWindow();
    return;
  }
  auto* dialog = new ConnectionDialog(view_.connection, view_.recentLinks, *dialogs_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    if (const std::optional<LinkSpec> choice = dialog->choice()) connectTo(*choice);
  });
  connectionDialog_ = dialog;
  // Window-modal without a loop of its own: the poll cycle and the watch of
  // a lost link go on while the technician chooses.
  dialog->open();
}

void TForm1::connectTo(const LinkSpec& link) {
  post([link](BusContext& c) { c.window.connect(link); }, true);
}

void TForm1::SearchAgainClick() {
  post([](BusContext& c) { c.session().searchAgain(); });
}

}  // namespace mlink::ui
