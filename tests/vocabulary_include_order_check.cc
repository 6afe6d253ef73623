// Not built by any target: the include-order test compiles it alone and
// expects bus_topics.h to refuse it.
#include "common/bus_topics.h"
