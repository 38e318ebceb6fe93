#include "tarnex_arealist.h"
