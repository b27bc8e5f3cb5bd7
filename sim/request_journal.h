// Every request one device has seen: written to its log and standard error as it happens, and
// kept for other threads to read and wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/request_log.h"

namespace ostrel {

class RequestJournal {
 public:
  // Where each record is appended from now on; none keeps no file.
  void KeepLog(std::unique_ptr<RequestLogFile> log) { log_ = std::move(log); }

  // On the device's loop only.
  void Record(RequestRecord record);
  // A line of the log that is not a request's, such as a fault drawn for a connection.
  void Note(std::string_view line);

  // From any thread.
  std::vector<RequestRecord> Requests() const;
  std::vector<std::string> Violations() const;
  // Blocks until `count` requests have been recorded or the timeout passes; false then.
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::unique_ptr<RequestLogFile> log_;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<RequestRecord> requests_;
  std::vector<std::string> violations_;
};

}  // namespace ostrel
