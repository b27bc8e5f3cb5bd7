// The "Devices" group: the Find range and port, a device to add, the list's commands, and the
// progress of a scan.
#include "fleet_window/device_list_panel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "fleet/cidr.h"
#include "fleet_window/command_button.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/text_file.h"
#include "fleet_window/window_text.h"

namespace ostrel {

namespace text = fleet_text;

// Lays out the device controls and turns what is typed or read from a file into device targets.
// The commands are bare actions here: this code names and enables them but does not carry them
// out. The constructor only registers captions, so labels and buttons stay without words until
// ApplyTexts runs. The target readers leave the panel unchanged and take the port from its port
// field. A scan goes through BeginScan, ScanReported and EndScan in that order, sharing three
// counters.
DeviceListPanel::DeviceListPanel(const QString& range, uint16_t default_port, QWidget* parent)
    : QGroupBox(parent),
      find_action_(MakeCommand(this)),
      add_action_(MakeCommand(this)),
      open_list_action_(MakeCommand(this, QKeySequence::Open)),
      save_list_action_(MakeCommand(this, QKeySequence::Save)),
      remove_action_(MakeCommand(this, QKeySequence::Delete)) {
  captions_.Caption(this, text::kDevicesGroup);
  auto* layout = new QVBoxLayout(this);
  auto* find_row = new QHBoxLayout;
  auto* range_label = new QLabel(this);
  captions_.Caption(range_label, text::kRangeLabel);
  range_field_ = new QLineEdit(range, this);
  range_field_->setMinimumWidth(200);
  auto* port_label = new QLabel(this);
  captions_.Caption(port_label, text::kPortLabel);
  port_field_ = new QSpinBox(this);
  port_field_->setRange(1, 65535);
  // The spin box would clamp a port of 0 to its minimum, 1, so 12302 is used instead.
  port_field_->setValue(default_port == 0 ? 12302 : default_port);
  auto* add_label = new QLabel(this);
  captions_.Caption(add_label, text::kAddLabel);
  add_field_ = new QLineEdit(this);
  add_field_->setMinimumWidth(160);
  find_row->addWidget(range_label);
  find_row->addWidget(range_field_, 2);
  find_row->addWidget(port_label);
  find_row->addWidget(port_field_);
  find_row->addSpacing(4);
  layout->addLayout(find_row);
  auto* add_row = new QHBoxLayout;
  add_row->addWidget(add_label);
  add_row->addWidget(add_field_, 2);
  layout->addLayout(add_row);
  scan_bar_ = new QProgressBar(this);
  scan_bar_->setVisible(false);
  scan_bar_->setTextVisible(true);
  layout->addWidget(scan_bar_);

  // Find must stay first: the first button goes beside the range, and the loop below puts the
  // others beside the device field.
  buttons_ = {CommandButton(find_action_, "find", this), CommandButton(add_action_, "add", this),
              CommandButton(open_list_action_, "open_list", this),
              CommandButton(save_list_action_, "save_list", this),
              CommandButton(remove_action_, "remove", this)};
  find_row->addWidget(buttons_[0]);
  for (size_t i = 1; i < buttons_.size(); ++i) add_row->addWidget(buttons_[i]);
  // Enter goes through the action, so it does nothing while SetIdle has the command disabled.
  connect(range_field_, &QLineEdit::returnPressed, find_action_, &QAction::trigger);
  connect(add_field_, &QLineEdit::returnPressed, add_action_, &QAction::trigger);
}

void DeviceListPanel::ApplyTexts(Language language) {
  language_ = language;
  captions_.Apply(language);
  range_field_->setPlaceholderText(Local(text::kRangeHint, language));
  add_field_->setPlaceholderText(Local(text::kAddHint, language));
  NameCommand(find_action_, Local(text::kFind, language));
  NameCommand(add_action_, Local(text::kAdd, language));
  NameCommand(open_list_action_, Local(text::kOpenList, language));
  NameCommand(save_list_action_, Local(text::kSaveList, language));
  NameCommand(remove_action_, Local(text::kRemove, language));
}

// Save is left out, so this call never changes whether the list can be saved.
void DeviceListPanel::SetIdle(bool idle, bool has_devices) {
  find_action_->setEnabled(idle);
  add_action_->setEnabled(idle);
  open_list_action_->setEnabled(idle);
  remove_action_->setEnabled(idle && has_devices);
}

std::vector<QWidget*> DeviceListPanel::Fields() const {
  return {range_field_, port_field_, add_field_};
}

uint16_t DeviceListPanel::Port() const { return static_cast<uint16_t>(port_field_->value()); }

// `error` is written on success too, as an empty text, so it must not be null and an old message
// does not linger.
std::vector<DeviceTarget> DeviceListPanel::RangeTargets(std::string* error) const {
  const auto range = ExpandAddressRange(range_field_->text().toStdString());
  *error = range.error;
  std::vector<DeviceTarget> devices;
  if (!range.error.empty()) return devices;
  for (const uint32_t address : range.addresses) devices.push_back({address, Port(), {}});
  return devices;
}

std::vector<DeviceTarget> DeviceListPanel::AddTarget(std::string* error) const {
  auto parsed = ParseDeviceAddressPort(add_field_->text().toStdString(), Port());
  *error = parsed.error;
  // Only the first parsed device is taken. The check for an empty list guards front() when the
  // parser gives neither a device nor an error.
  if (!parsed.error.empty() || parsed.devices.empty()) return {};
  return {parsed.devices.front()};
}

// Unlike the two readers above, this one leaves `error` untouched on success, so the caller must
// test the returned optional, not the message.
std::optional<std::vector<DeviceTarget>> DeviceListPanel::ReadList(const QString& path,
                                                                   QString* error) const {
  const auto content = ReadTextFile(path);
  if (!content) {
    *error = path + QStringLiteral(": cannot be read");
    return std::nullopt;
  }
  auto list = ParseDeviceList(*content, path.toStdString(), Port());
  // Duplicates are looked for only in a list that parsed, so a parse error is reported as it came
  // and never replaced.
  if (list.error.empty()) {
    const std::string duplicate = FindDuplicate(list.devices);
    if (!duplicate.empty()) list.error = path.toStdString() + ": " + duplicate + " is listed twice";
  }
  if (!list.error.empty()) {
    *error = QString::fromStdString(list.error);
    return std::nullopt;
  }
  // The list is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(list.devices);
}

// The counters are cleared before the bar is filled in and shown, so nothing of the previous scan
// appears.
void DeviceListPanel::BeginScan(size_t total) {
  scan_total_ = total;
  scan_tried_ = 0;
  scan_found_ = 0;
  // A total of 0 makes the range 0 to 0, which Qt draws as a busy bar.
  scan_bar_->setRange(0, static_cast<int>(scan_total_));
  scan_bar_->setValue(0);
  ShowScan();
  scan_bar_->setVisible(true);
}

// Both arguments are what was added since the last report, not running totals: reports of 64 and
// 64 tried make 128.
void DeviceListPanel::ScanReported(size_t tried, size_t found) {
  scan_tried_ += tried;
  scan_found_ += found;
  // QProgressBar ignores a value outside its range, so the count is capped at the total and the
  // bar can still fill.
  scan_bar_->setValue(static_cast<int>(std::min(scan_tried_, scan_total_)));
  ShowScan();
}

void DeviceListPanel::EndScan() { scan_bar_->setVisible(false); }

// The language is the one last given to ApplyTexts; a change during a scan reaches this text at
// the next report.
void DeviceListPanel::ShowScan() {
  scan_bar_->setFormat(
      Local(text::kScanProgress, language_).arg(scan_tried_).arg(scan_total_).arg(scan_found_));
}

}  // namespace ostrel
