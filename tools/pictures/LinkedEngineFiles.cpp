#include "LinkedEngineFiles.h"

namespace quorvant {

const EngineFiles& LinkedEngineFiles()
{
    static const EngineFiles files = [] {
        EngineFiles f;
        f.qvtProbePictureBytes = &::qvtProbePictureBytes;
        f.qvtDecodePictureBytes = &::qvtDecodePictureBytes;
        f.qvtFreePlainPicture = &::qvtFreePlainPicture;
        f.qvtFormatHoldsSize = &::qvtFormatHoldsSize;
        f.qvtEncodePlainPicture = &::qvtEncodePlainPicture;
        f.qvtFreeFileBytes = &::qvtFreeFileBytes;
        f.qvtReplaceFile = &::qvtReplaceFile;
        f.qvtGetFileLimits = &::qvtGetFileLimits;
        f.qvtSetFilePixelLimit = &::qvtSetFilePixelLimit;
        f.qvtCheckValueText = &::qvtCheckValueText;
        return f;
    }();
    return files;
}

} // namespace quorvant
