// The "Devices" group: the Find range and port, a device to add, the list's commands, and the
// progress of a scan.
#pragma once

#include <QGroupBox>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fleet/device_list.h"
#include "fleet_window/captions.h"

class QAction;
class QLineEdit;
class QProgressBar;
class QSpinBox;

namespace ostrel {

class DeviceListPanel final : public QGroupBox {
 public:
  DeviceListPanel(const QString& range, uint16_t default_port, QWidget* parent);

  void ApplyTexts(Language language);
  // Between runs every command may be given; Remove needs a device to remove.
  void SetIdle(bool idle, bool has_devices);

  uint16_t Port() const;
  // Every address of the Find range at the port; empty, with `error`, when the range is refused.
  std::vector<DeviceTarget> RangeTargets(std::string* error) const;
  // The device of the Device field; empty, with `error` (which may be empty too), when refused.
  std::vector<DeviceTarget> AddTarget(std::string* error) const;
  // A list file in the command line's --devices format; none, with `error`, when refused.
  std::optional<std::vector<DeviceTarget>> ReadList(const QString& path, QString* error) const;

  // A scan of `total` addresses begins; its progress shows until it ends.
  void BeginScan(size_t total);
  void ScanReported(size_t tried, size_t found);
  void EndScan();

  QLineEdit* RangeField() const { return range_field_; }
  QSpinBox* PortField() const { return port_field_; }
  QLineEdit* AddField() const { return add_field_; }
  QProgressBar* ScanBar() const { return scan_bar_; }
  QAction* FindAction() const { return find_action_; }
  QAction* AddAction() const { return add_action_; }
  QAction* OpenListAction() const { return open_list_action_; }
  QAction* SaveListAction() const { return save_list_action_; }
  QAction* RemoveAction() const { return remove_action_; }
  // In the order the focus moves through them.
  std::vector<QWidget*> Fields() const;
  std::vector<QWidget*> Buttons() const { return buttons_; }

 private:
  void ShowScan();

  Captions captions_;
  Language language_ = Language::kEnglish;
  QLineEdit* range_field_;
  QSpinBox* port_field_;
  QLineEdit* add_field_;
  QProgressBar* scan_bar_;
  QAction* find_action_;
  QAction* add_action_;
  QAction* open_list_action_;
  QAction* save_list_action_;
  QAction* remove_action_;
  std::vector<QWidget*> buttons_;
  size_t scan_total_ = 0;
  size_t scan_tried_ = 0;
  size_t scan_found_ = 0;
};

}  // namespace ostrel
