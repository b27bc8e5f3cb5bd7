#include "link/slip.h"
