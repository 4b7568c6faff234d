#include "materials/memtable.h"
