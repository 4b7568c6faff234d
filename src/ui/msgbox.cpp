#include "ui/msgbox.h"
