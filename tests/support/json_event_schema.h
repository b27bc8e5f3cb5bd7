// The command line's JSON events as the README documents them: a script reads these fields,
// so unit and end-to-end tests hold every line to the same schema.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace ostrel::support {

// The fields of each event beside "event" and "device".
inline const std::map<std::string, std::set<std::string>> kJsonEventFields{
    {"status", {"code", "text"}},
    {"progress", {"percent", "bytes", "bytes_total"}},
    {"identified", {"name", "version", "value2"}},
    {"skipped", {"reason"}},
    {"result", {"ok", "status", "text", "seconds"}},
    // The run's file: null for a run without one.
    {"summary", {"ok", "failed", "skipped", "part", "file", "size", "version", "sha256"}},
};

// Whether `event` is one object of the schema: a known event with exactly its fields, the
// device a text except in the summary, where it is null.
inline ::testing::AssertionResult IsSchemaEvent(const nlohmann::json& event) {
  if (!event.is_object() || !event.contains("event") || !event.contains("device") ||
      !event["event"].is_string()) {
    return ::testing::AssertionFailure() << "not an event: " << event.dump();
  }
  const auto fields = kJsonEventFields.find(event["event"].get<std::string>());
  if (fields == kJsonEventFields.end() || event.size() != fields->second.size() + 2) {
    return ::testing::AssertionFailure() << "not of the schema: " << event.dump();
  }
  for (const auto& field : fields->second) {
    if (!event.contains(field)) {
      return ::testing::AssertionFailure() << "no " << field << ": " << event.dump();
    }
  }
  const bool summary = fields->first == "summary";
  if (summary ? !event["device"].is_null() : !event["device"].is_string()) {
    return ::testing::AssertionFailure() << "wrong device: " << event.dump();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ostrel::support
