#include "platform/mailbox.h"
