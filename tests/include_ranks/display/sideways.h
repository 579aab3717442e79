#pragma once
// Two modules including each other: the include-rank check must refuse both.
#include "files/sideways.h"
