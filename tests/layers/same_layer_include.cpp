// The control for the upward-include probe: the same header compiles when the
// stage layer's include roots are given, so the probe fails for the right reason.
#include "stages/BilateralProcess.h"
