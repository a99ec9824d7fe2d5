#include "io/ImageLibrary.h"

#include <IL/il.h>
#include <IL/ilu.h>

namespace Quorvant {

void StartImageLibrary()
{
    ilInit();
    iluInit();
    ilEnable(IL_FILE_OVERWRITE);
}

} // namespace Quorvant
