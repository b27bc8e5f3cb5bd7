#include "fleet_window/command_keys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <utility>

namespace ostrel {

CommandKeys::CommandKeys(QWidget* window, std::vector<QAction*> actions)
    : QObject(window), window_(window), actions_(std::move(actions)) {
  // Installed on the application: a spin box hands the key straight to its inner line edit,
  // past any filter installed on the field itself.
  qApp->installEventFilter(this);
}

CommandKeys::~CommandKeys() { qApp->removeEventFilter(this); }

bool CommandKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // Dialogs and pop-ups (a file dialog, a combo box's list) keep every key.
  if (widget == nullptr || widget->window() != window_) return false;
  const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
  for (const QAction* action : actions_) {
    if (action->shortcut() != key) continue;
    // Refused as an override, the key goes on to the window's shortcut; swallowed as a
    // plain key press, it cannot edit the field when its command is unavailable.
    event->ignore();
    return true;
  }
  return false;
}

}  // namespace ostrel
