// The window's commands: an action each, shown by a button, so each has one enabled state.
#pragma once

#include <QKeySequence>
#include <QString>

class QAction;
class QObject;
class QToolButton;
class QWidget;

namespace ostrel {

// Its key, if any, holds in the whole window once the window has taken the action.
QAction* MakeCommand(QObject* parent, const QKeySequence& key = {});
QToolButton* CommandButton(QAction* action, const char* name, QWidget* parent);
// The caption; with a key, a tooltip of `tip` (the caption unless given) naming the key.
void NameCommand(QAction* action, const QString& caption, const QString& tip = {});

}  // namespace ostrel
