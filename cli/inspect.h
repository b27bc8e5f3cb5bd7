// inspect's report as text for people.
#pragma once

#include <string>

#include "fleet/firmware_library.h"
#include "fleet/image_inspection.h"

namespace ostrel::cli {

std::string FormatInspectReport(const InspectReport& report);
// A firmware library as a table: each accepted file with its model, version, size and
// SHA-256, the one each model's devices get marked; then the files left out and why.
std::string FormatLibrary(const FirmwareLibrary& library);

}  // namespace ostrel::cli
