#include "rtf/rtfreader.h"
