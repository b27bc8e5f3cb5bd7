// The About box: the model, the program's version and the copyright notice.
#pragma once

#include <QDialog>

namespace ostrel {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace ostrel
