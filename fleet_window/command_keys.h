// The window's command keys, kept for the window wherever its focus is.
#pragma once

#include <QObject>
#include <vector>

class QAction;
class QWidget;

namespace ostrel {

// A text field takes some command keys for its own editing (on X11 Ctrl+U deletes to the
// start of the line, Ctrl+E moves to its end), so the window's shortcut never fires while the
// focus is there. The actions given here win over any widget of `window`; a key whose
// command is unavailable then does nothing rather than edit the field, so a key means one
// thing in the whole window. Keys left out (Delete) stay with the field that has the focus.
class CommandKeys final : public QObject {
 public:
  CommandKeys(QWidget* window, std::vector<QAction*> actions);
  ~CommandKeys() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  std::vector<QAction*> actions_;
};

}  // namespace ostrel
