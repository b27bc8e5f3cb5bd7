// Why a firmware file does not go to a device: the wrong part, another model, an older
// version. The same words for every front end, in English and Japanese.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/firmware_part.h"
#include "status/status_texts.h"

namespace ostrel {

// "boot", "program", "font" and the Japanese words for them.
std::string_view PartWord(FirmwarePart part, Language language);

// "not a boot image: no product name where a boot image keeps it; is it a program file?"
// The question is left out when nothing suggests another part.
std::string NotOfPartText(FirmwarePart part, std::optional<FirmwarePart> likely_part,
                          Language language);

// The file's product names a known model other than the device's. Both texts UTF-8.
std::string OtherModelText(std::string_view file_product, std::string_view device_name,
                           Language language);

// Said after a refusal: "; nothing is written".
std::string_view NothingWrittenText(Language language);

// The file's product names no known model. Both texts UTF-8.
std::string NoKnownModelText(std::string_view file_product, std::string_view device_name,
                             Language language);

// The device's name names no known model, the file's product does. Both texts UTF-8.
std::string UnknownDeviceModelText(std::string_view file_product, std::string_view device_name,
                                   Language language);

// The file's version is older than the one the device runs. Both texts UTF-8.
std::string OlderThanDeviceText(std::string_view file_version, std::string_view device_version,
                                Language language);

// The two versions have no order, so nothing was checked against going back. Both texts UTF-8.
std::string VersionsNotComparedText(std::string_view file_version, std::string_view device_version,
                                    Language language);

// A firmware library holds no file for the device's model. Both texts UTF-8.
std::string NoFileForModelText(std::string_view device_name, std::string_view folder,
                               Language language);

}  // namespace ostrel
