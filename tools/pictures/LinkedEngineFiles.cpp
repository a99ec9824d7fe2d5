#include "LinkedEngineFiles.h"

namespace quorvant {

const EngineFiles& LinkedEngineFiles()
{
    static const EngineFiles files = [] {
        EngineFiles f;
#define QVT_FILES_LINKED(name) f.name = &::name;
        QVT_FILES_FUNCTIONS(QVT_FILES_LINKED)
#undef QVT_FILES_LINKED
        return f;
    }();
    return files;
}

} // namespace quorvant
