#include "controller/update_engine.h"
