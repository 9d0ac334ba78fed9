#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <optional>
#include <vector>

#include "app/connection.h"
#include "app/link_registry.h"
#include "link/port_list.h"
#include "session/dialogs.h"

namespace mlink::ui {

// "Connection...": where the window's link goes. A port of this computer
// (or any device node typed in), a serial server, or the simulated bus; what
// is in use now is chosen when it opens. OK is possible once the choice is
// complete; choice() then says what to connect to.
class ConnectionDialog final : public QDialog {
  Q_OBJECT

 public:
  // `recent`: the links used lately; the serial servers are offered in the
  // address box, the device nodes in the device node box. `dialogs` answers
  // the scenario file's "..." button.
  ConnectionDialog(const LinkRequest& current, const std::vector<LinkSpec>& recent,
                   Dialogs& dialogs, QWidget* parent = nullptr);

  std::optional<LinkSpec> choice() const;
  // Lists the ports again, keeping the chosen one where it is still there.
  void refreshPorts();

 private:
  void showCurrent(const LinkRequest& current);
  void selectPort(const LinkSpec& wanted);
  void chooseScenario();
  void updateOk();

  Dialogs& dialogs_;
  std::vector<LinkSpec> rows_;  // what each row of the port list stands for

  QButtonGroup* kinds_;
  QRadioButton* PortChoice;
  QListWidget* PortList;
  QPushButton* RefreshButton;
  QComboBox* PortPaths;
  QLineEdit* PortPath;  // the line of PortPaths
  QRadioButton* ServerChoice;
  QComboBox* ServerProtocol;
  QComboBox* ServerAddress;
  QRadioButton* SimChoice;
  QLineEdit* ScenarioFile;
  QPushButton* ScenarioBrowse;
  QDialogButtonBox* Buttons;
};

}  // namespace mlink::ui
