#include "firmware/DeviceTables.h"
