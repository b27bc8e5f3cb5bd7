// Request handling of the simulated device: pathway, control authority, update mode.
#include "sim/device_state.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "image/firmware_image.h"
#include "protocol/key_texts.h"
#include "protocol/transfer_plan.h"
#include "sim/result_codes.h"

namespace ostrel {
namespace {

// Answers each checked request from three nested flags: the pathway must be open before anything
// else is served, control must be held before the mode can change, and a firmware write needs all
// three. Handle makes these checks and passes a write on to WriteFirmware, which validates the
// part text, stores the bytes and lets Remember read the version from the image's end. A later
// version request then answers with that text instead of the configured one.
constexpr uint8_t kSeparator = '=';
constexpr uint8_t kUpdateMode = 1;
constexpr uint8_t kNormalMode = 0;

// A view, not a copy: it is valid only while the request's bytes live.
std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The part whose command text ("FIRM:BOOT" and the like) `text` begins with.
std::optional<FirmwarePart> PartOfCommand(std::string_view text) {
  for (const FirmwarePart part : kFirmwareParts) {
    // A prefix match, so "FIRM:PROG01" finds the same part as "FIRM:PROG".
    if (text.starts_with(TextsOfPart(part).command)) return part;
  }
  return std::nullopt;
}

// "FIRM:BOOT", "FIRM:PROG" or "FIRM:FONT", with or without a two-digit piece number.
bool IsPartText(std::string_view text) {
  if (text.size() != 9 && text.size() != 11) {
    return false;
  }
  // The length test above keeps text[9] and text[10] in range. "FIRM:PROG01" has 11 characters and
  // passes, while "FIRM:PROG1" has 10 and is turned away before this line.
  return PartOfCommand(text.substr(0, 9)) &&
         (text.size() == 9 || (IsDigit(text[9]) && IsDigit(text[10])));
}

// The information block at the end of what was written, when it reads as one: a product of
// printable text and a version of five printable bytes. Only the write that ends an image
// carries it; the end of any other piece is image data, which does not read so.
struct ImageEnd {
  std::string version;
  std::string product;
};

std::optional<ImageEnd> ReadImageEnd(std::span<const uint8_t> written) {
  if (written.size() < kVersionBack) {
    return std::nullopt;
  }
  const auto product_field = written.subspan(written.size() - kProductBack, kProductShownLength);
  // The product ends at its first zero byte, or fills the whole field when there is none.
  const auto product_end = std::find(product_field.begin(), product_field.end(), uint8_t{0});
  const std::string product(product_field.begin(), product_end);
  const bool printable =
      std::all_of(product.begin(), product.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  std::string version =
      FormatVersionText(written.subspan(written.size() - kVersionBack).first<5>());
  // An empty product counts as printable, since all_of holds for an empty range, so it needs its
  // own test.
  if (product.empty() || !printable || version == "Unknown") {
    return std::nullopt;
  }
  // The dialog's form carries a blank at its end; a device answers the version alone.
  while (!version.empty() && version.back() == ' ') {
    version.pop_back();
  }
  return ImageEnd{std::move(version), product};
}

DeviceAnswer Result(int32_t result) {
  DeviceAnswer answer;
  answer.result = result;
  return answer;
}

}  // namespace

// Leaves written_ alone, so versions learnt from images outlast the connection.
void DeviceState::Reset() {
  pathway_open_ = false;
  control_held_ = false;
  update_mode_ = false;
}

// Builds the key, '=' and the value as the second reply item; the result stays at its default of
// 0.
DeviceAnswer DeviceState::KeyedText(std::string_view key, std::string_view value) const {
  DeviceAnswer answer;
  std::vector<uint8_t> data(key.begin(), key.end());
  data.push_back(kSeparator);
  data.insert(data.end(), value.begin(), value.end());
  answer.data = std::move(data);
  return answer;
}

void DeviceState::Remember(std::string_view part, std::span<const uint8_t> image) {
  const auto end = ReadImageEnd(image);
  if (!end) {
    return;
  }
  // All pieces of a part share one version key, so a later image end replaces the earlier entry.
  if (const auto written = PartOfCommand(part)) {
    const std::string key(TextsOfPart(*written).version_key);
    written_.versions[key] = end->version;
    written_.products[key] = end->product;
  }
}

DeviceAnswer DeviceState::WriteFirmware(const CheckedRequest& request) {
  const std::string_view part = AsText(request.items[0].bytes);
  const StoredName name = StoredFileName(part);
  if (!IsPartText(part) || !name.clean || name.file_name.empty()) {
    DeviceAnswer answer = Result(kResultMalformed);
    answer.violations.push_back("part command text of " + std::to_string(part.size()) +
                                " bytes names no firmware part");
    if (!name.clean) {
      answer.violations.push_back("part command text holds characters outside A-Z 0-9 : _");
    }
    return answer;
  }
  // An empty image is refused before the store is touched, so an earlier file of that name stays.
  if (request.items[1].bytes.empty()) {
    return Result(kResultRefused);
  }
  if (!store_.Store(name.file_name, request.items[1].bytes)) {
    return Result(kResultStoreFailed);
  }
  // Comes after the store has succeeded, so a failed write leaves the remembered version
  // unchanged. A store that keeps nothing also reports success, and the version is still
  // remembered.
  Remember(part, request.items[1].bytes);
  DeviceAnswer answer;
  if (store_.Keeps()) answer.stored_file = name.file_name;
  return answer;
}

DeviceAnswer DeviceState::Handle(const CheckedRequest& request) {
  // The cases below index request.items without a size check, so this return must stay ahead of
  // them.
  if (!request.request || !request.violations.empty()) {
    return Result(kResultMalformed);
  }
  const auto id = request.request->id;
  if (id != RequestId::REQ_OPEN_PATHWAY && !pathway_open_) {
    return Result(kResultWrongState);
  }
  switch (id) {
    case RequestId::REQ_OPEN_PATHWAY:
      // Opening again also succeeds and leaves control and mode as they were.
      pathway_open_ = true;
      return Result(kResultOk);
    case RequestId::REQ_CLOSE_PATHWAY:
      Reset();
      return Result(kResultOk);
    case RequestId::REQ_ACQUIRE_CONTROL:
      control_held_ = true;
      return Result(kResultOk);
    case RequestId::REQ_RELEASE_CONTROL:
      if (!control_held_) {
        return Result(kResultWrongState);
      }
      control_held_ = false;
      // Update mode does not outlive control: after acquiring it again, a client must repeat the
      // changeover before writing.
      update_mode_ = false;
      return Result(kResultOk);
    case RequestId::REQ_UPDATE_CHANGEOVER: {
      if (!control_held_) {
        return Result(kResultWrongState);
      }
      const uint8_t mode = request.items[0].value;
      // Any value but 0 or 1 is refused with the current mode kept.
      if (mode != kUpdateMode && mode != kNormalMode) {
        return Result(kResultRefused);
      }
      update_mode_ = mode == kUpdateMode;
      return Result(kResultOk);
    }
    case RequestId::REQ_WRITE_FIRMWARE:
      if (!control_held_ || !update_mode_) {
        return Result(kResultWrongState);
      }
      return WriteFirmware(request);
    case RequestId::REQ_GET_DEVICE_NAME:
      return KeyedText(kDeviceNameKey, options_.device_name);
    case RequestId::REQ_GET_VERSION: {
      const std::string_view key = AsText(request.items[0].bytes);
      // A version learnt from a written image wins over the configured one unless keep_versions is
      // set.
      if (const auto written = written_.versions.find(key);
          !options_.keep_versions && written != written_.versions.end()) {
        return KeyedText(key, written->second);
      }
      const auto version = options_.versions.find(key);
      if (key.empty() || version == options_.versions.end()) {
        return Result(kResultRefused);
      }
      return KeyedText(key, version->second);
    }
    case RequestId::REQ_READ_VALUE2: {
      DeviceAnswer answer;
      const auto value = Value2Bytes();
      answer.data.emplace(value.begin(), value.end());
      return answer;
    }
  }
  return Result(kResultMalformed);
}

}  // namespace ostrel
