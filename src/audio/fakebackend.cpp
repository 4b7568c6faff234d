#include "audio/fakebackend.h"
