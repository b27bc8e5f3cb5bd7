// Decimal text to integer the way atoi reads it, without its undefined overflow.
#pragma once

#include <string_view>

namespace ostrel {

// Leading white space, an optional sign, then decimal digits up to the first other
// character; 0 when there are none. Overlong numbers wrap to 32 bits.
int ParseDecimalText(std::string_view text);

}  // namespace ostrel
