// How the table is shown: a progress bar in the progress column, and sorting and filtering by
// model and by state.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>

namespace ostrel {

// Draws the progress column as a bar with its text (percent, rate, time left) inside.
class ProgressDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

class FleetFilterModel final : public QSortFilterProxyModel {
 public:
  explicit FleetFilterModel(QObject* parent = nullptr);

  // Empty: every model. Otherwise the rows whose model column reads exactly this.
  void SetModelFilter(const QString& model);
  // nullopt: every state. Otherwise the rows in this state (a RowState as int).
  void SetStateFilter(std::optional<int> state);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const override;

 private:
  QString model_;
  std::optional<int> state_;
};

}  // namespace ostrel
