// Above normal, the class below the ones that hold other programs up.
#include "platform/process_priority.h"

#include <windows.h>

namespace ostrel {

void RaiseProcessPriority() { SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS); }

}  // namespace ostrel
