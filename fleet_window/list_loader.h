// A device list put into the table a slice at a time, one slice a turn of the window's loop,
// so that a list of thousands of devices never holds the window up for long.
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <vector>

#include "fleet/device_list.h"

class QTimer;

namespace ostrel {

class FleetTableModel;

class ListLoader final : public QObject {
 public:
  // Rows a turn: about a millisecond on a quick machine to make them, place them in the sorted
  // view and show the new count. A list of up to this many is in as soon as Load returns.
  static constexpr size_t kSlice = 500;

  ListLoader(FleetTableModel& model, QObject* parent);

  // The table holds `devices` from here on: the first slice at once, in place of the rows it
  // held, each further one on a later turn; `loaded` is called once the last is in.
  void Load(std::vector<DeviceTarget> devices, std::function<void()> loaded);
  bool Loading() const { return loading_; }
  // Puts the rest in at once, and `loaded` is not called: the window is closing.
  void Complete();

 private:
  void Next();
  void Append(size_t count);

  FleetTableModel& model_;
  QTimer* turn_;
  std::vector<DeviceTarget> devices_;
  size_t next_ = 0;
  bool loading_ = false;
  std::function<void()> loaded_;
};

}  // namespace ostrel
