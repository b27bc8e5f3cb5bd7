// inspect's report as text for people.
#pragma once

#include <string>

#include "fleet/image_inspection.h"

namespace ostrel::cli {

std::string FormatInspectReport(const InspectReport& report);

}  // namespace ostrel::cli
