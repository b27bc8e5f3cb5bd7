// Ten steps nicer than the default, the most a privileged user is usually granted.
#include "platform/process_priority.h"

#include <sys/resource.h>

namespace ostrel {

void RaiseProcessPriority() { ::setpriority(PRIO_PROCESS, 0, -10); }

}  // namespace ostrel
