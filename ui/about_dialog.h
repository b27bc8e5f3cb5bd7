// The About box: the model, the program's version, the copyright notice and the settings
// file the dialog read.
#pragma once

#include <QDialog>
#include <QString>

namespace ostrel {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // A long path is shortened in its middle to fit; the whole of it is the line's tool tip.
  void SetSettingsLine(const QString& text);
};

}  // namespace ostrel
