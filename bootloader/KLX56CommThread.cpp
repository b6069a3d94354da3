#include "bootloader/KLX56CommThread.h"
