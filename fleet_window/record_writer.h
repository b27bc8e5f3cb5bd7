// The window's records written on a thread of their own, in the order they were asked for, so
// that the record of thousands of devices never holds up the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fleet/device_list.h"
#include "fleet/device_result.h"
#include "records/run_file.h"
#include "records/run_report.h"

namespace ostrel {

class RecordWriter {
 public:
  // Called on the writer's thread once the record is in place (or could not be), with the
  // results it was written from, for what else is to be made of them off the caller's thread.
  using Written =
      std::function<void(const records::WrittenReport&, std::vector<DeviceResult> results)>;

  RecordWriter();
  // Writes everything asked for so far, then ends the thread: a window closed at once still
  // leaves every record it began.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // An update's record as it goes (records::RunJournal): the run line now, each device's end
  // as it comes.
  void Begin(std::string folder, std::chrono::system_clock::time_point when,
             std::vector<DeviceTarget> devices, std::optional<records::RunFile> file);
  void Ended(DeviceResult result);
  // The whole record: in place of the begun one, or else as a record of its own named after
  // `when` in `folder`.
  void Finish(std::string folder, std::chrono::system_clock::time_point when,
              std::vector<DeviceResult> results, std::optional<records::RunFile> file,
              Written written);

 private:
  void Post(std::function<void()> job);
  void Work();

  records::RunJournal journal_;  // the writer thread's alone

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  std::thread thread_;  // last: it starts once everything it reads is made
};

}  // namespace ostrel
