#include "ui/frame.h"
