// Compiled with the platform layer's include root only: the include of a
// stage header must not be found, which is what keeps the layers one-way.
#include "stages/BilateralProcess.h"
