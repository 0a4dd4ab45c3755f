#include "can/Can_msg.h"
