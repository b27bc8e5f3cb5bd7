// The window's commands: an action each, shown by a button, so each has one enabled state.
#include "fleet_window/command_button.h"

#include <QAction>
#include <QToolButton>

namespace ostrel {

// Builds commands as actions and gives them buttons that take their text, tooltip and enabled
// state from the action. NameCommand can be called again at a language change; it reads the
// shortcut set by MakeCommand.
QAction* MakeCommand(QObject* parent, const QKeySequence& key) {
  auto* action = new QAction(parent);
  if (!key.isEmpty()) action->setShortcut(key);
  action->setShortcutContext(Qt::WindowShortcut);
  return action;
}

QToolButton* CommandButton(QAction* action, const char* name, QWidget* parent) {
  auto* tool = new QToolButton(parent);
  tool->setDefaultAction(action);
  tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tool->setObjectName(QString::fromLatin1(name));
  return tool;
}

void NameCommand(QAction* action, const QString& caption, const QString& tip) {
  action->setText(caption);
  // The key is spelled the platform's way, as in "Open (Ctrl+O)". Without a key, `tip` is not
  // used.
  if (!action->shortcut().isEmpty()) {
    action->setToolTip((tip.isEmpty() ? caption : tip) + QStringLiteral(" (") +
                       action->shortcut().toString(QKeySequence::NativeText) + QStringLiteral(")"));
  }
}

}  // namespace ostrel
