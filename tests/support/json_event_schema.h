// The command line's JSON events as the README documents them: a script reads these fields,
// so unit and end-to-end tests hold every line to the same schema.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace ostrel::support {

struct EventFields {
  std::set<std::string> always;
  // Each group present whole or not at all: when asked for (--verify), or in a run from a
  // firmware library.
  std::vector<std::set<std::string>> sometimes;
};

inline const std::set<std::string> kChosenFileFields{"file", "sha256", "file_version"};

// The fields of each event beside "event" and "device".
inline const std::map<std::string, EventFields> kJsonEventFields{
    {"run", {{"devices", "part", "file", "size", "version", "sha256"}, {{"library"}}}},
    {"started", {{"part"}, {}}},
    {"status", {{"code", "text"}, {}}},
    {"progress", {{"percent", "bytes", "bytes_total"}, {}}},
    {"identified", {{"name", "version", "value2", "name_raw", "version_raw"}, {}}},
    {"warning", {{"text"}, {}}},
    {"retry", {{"attempt", "retries", "pause_seconds", "status", "text", "reason"}, {}}},
    {"no_answer", {{"reason"}, {}}},
    {"skipped", {{"reason", "cause"}, {kChosenFileFields}}},
    {"result",
     {{"ok", "status", "text", "seconds", "warnings", "reason", "error", "hint",
       "left_in_update_mode", "pieces_written", "pieces_total"},
      {{"version_after", "verified"}, kChosenFileFields}}},
    // The run's file and the operator's allowances for it: null for a run without one.
    {"summary",
     {{"ok", "failed", "skipped", "part", "file", "size", "version", "sha256", "allow_other_model",
       "allow_older"},
      {{"library"}}}},
    // inspect of a folder.
    {"library", {{"folder", "part", "files", "left_out"}, {}}},
};

// Whether `event` is one object of the schema: a known event with exactly its fields (those
// asked for included), the device a text except in the run and the summary, where it is null.
inline ::testing::AssertionResult IsSchemaEvent(const nlohmann::json& event) {
  if (!event.is_object() || !event.contains("event") || !event.contains("device") ||
      !event["event"].is_string()) {
    return ::testing::AssertionFailure() << "not an event: " << event.dump();
  }
  const auto fields = kJsonEventFields.find(event["event"].get<std::string>());
  if (fields == kJsonEventFields.end()) {
    return ::testing::AssertionFailure() << "no such event: " << event.dump();
  }
  for (const auto& field : fields->second.always) {
    if (!event.contains(field)) {
      return ::testing::AssertionFailure() << "no " << field << ": " << event.dump();
    }
  }
  size_t optional = 0;
  for (const auto& group : fields->second.sometimes) {
    size_t present = 0;
    for (const auto& field : group) present += event.contains(field) ? 1 : 0;
    if (present != 0 && present != group.size()) {
      return ::testing::AssertionFailure() << "some of the fields asked for: " << event.dump();
    }
    optional += present;
  }
  if (event.size() != fields->second.always.size() + optional + 2) {
    return ::testing::AssertionFailure() << "not of the schema: " << event.dump();
  }
  const bool run_wide =
      fields->first == "summary" || fields->first == "run" || fields->first == "library";
  if (run_wide ? !event["device"].is_null() : !event["device"].is_string()) {
    return ::testing::AssertionFailure() << "wrong device: " << event.dump();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ostrel::support
