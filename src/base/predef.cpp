// Keeps the shared definitions compiled into both builds.
#include "base/predef.h"
