#pragma once
#include "display/sideways.h"
