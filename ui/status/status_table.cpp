#include "ui/status/status_table.h"
