#include "base/Event.h"
