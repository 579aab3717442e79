#pragma once
// A core header reaching up into the commands layer: the include-rank check must refuse it.
#include "commands/program.h"
