// How the table is shown: a progress bar in the progress column, and sorting and filtering by
// model and by state.
#include "fleet_window/fleet_views.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include "fleet_window/fleet_table_model.h"

namespace ostrel {

// Cells whose bar role is false go to the base class unchanged. For the others the style draws two
// layers, the item background and then the bar, so a selected row still shows its colour in the
// margin around the bar.
void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if (!index.data(FleetTableModel::kShowsBarRole).toBool()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The selection's background first, then the bar inside the cell's margins.
  QStyleOptionViewItem background = option;
  // initStyleOption also fills in the cell's text, which is cleared next: the bar draws that text
  // itself, and it would otherwise appear twice.
  initStyleOption(&background, index);
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  QStyleOptionProgressBar bar;
  // Two pixels in on each side: a cell of 250 by 24 gets a bar of 246 by 20.
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = index.data(FleetTableModel::kPercentRole).toInt();
  bar.text = index.data(Qt::DisplayRole).toString();
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state = option.state | QStyle::State_Horizontal;
  bar.fontMetrics = option.fontMetrics;
  bar.palette = option.palette;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

FleetFilterModel::FleetFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setDynamicSortFilter(true);
}

// A source model of another type, or none, falls back to Qt's own comparison.
bool FleetFilterModel::lessThan(const QModelIndex& source_left,
                                const QModelIndex& source_right) const {
  const auto* table = qobject_cast<const FleetTableModel*>(sourceModel());
  if (table == nullptr) return QSortFilterProxyModel::lessThan(source_left, source_right);
  return table->Less(source_left.column(), source_left.row(), source_right.row());
}

// Unchanged, it is left alone: the proxy filters each row again as it changes or comes in, and
// filtering every row anew after each run is work for nothing.
void FleetFilterModel::SetModelFilter(const QString& model) {
  if (model == model_) return;
  model_ = model;
  invalidateFilter();
}

void FleetFilterModel::SetStateFilter(std::optional<int> state) {
  state_ = state;
  invalidateFilter();
}

// A row must pass both filters, and an unset filter passes everything. The state is compared as a
// number read from its own role, so the result does not depend on the language shown.
bool FleetFilterModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  const QAbstractItemModel* source = sourceModel();
  if (!model_.isEmpty() &&
      source->index(source_row, FleetTableModel::kModel, source_parent).data().toString() !=
          model_) {
    return false;
  }
  if (state_ &&
      source->index(source_row, 0, source_parent).data(FleetTableModel::kStateRole).toInt() !=
          *state_) {
    return false;
  }
  return true;
}

}  // namespace ostrel
