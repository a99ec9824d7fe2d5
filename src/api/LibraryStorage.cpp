#include "api/Library.h"

#include "framework/ProcessRegistry.h"
#include "parameters/ParameterDefaults.h"
#include "parameters/ParameterRegistry.h"

namespace Quorvant {

void ReleaseLibraryStorage()
{
    ReleaseParameterDefaults();
    ReleaseParameterRegistry();
    ReleaseProcessRegistry();
}

} // namespace Quorvant
