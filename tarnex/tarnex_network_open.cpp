#include "tarnex_network.h"
