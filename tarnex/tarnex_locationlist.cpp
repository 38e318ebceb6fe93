#include "tarnex_locationlist.h"
