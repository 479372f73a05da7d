#include "datafile/declaration.h"
