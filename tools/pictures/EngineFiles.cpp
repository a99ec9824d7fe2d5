#include "EngineFiles.h"

#include <atomic>

namespace quorvant {

namespace {

std::atomic<const EngineFiles*> g_files{nullptr};

constexpr const char* kNoEngine = "cannot be handled: the engine's file functions are not loaded";

// The engine's reasons are lines of at most this many bytes.
constexpr int kReasonBytes = 1024;

const EngineFiles* Files(std::string& why)
{
    const EngineFiles* files = g_files.load(std::memory_order_acquire);
    if (!files)
        why = kNoEngine;
    return files;
}

} // namespace

bool EngineFiles::Complete() const
{
#define QVT_FILES_PRESENT(name) &&name != nullptr
    return true QVT_FILES_FUNCTIONS(QVT_FILES_PRESENT);
#undef QVT_FILES_PRESENT
}

const EngineFiles* UseEngineFiles(const EngineFiles* files)
{
    return g_files.exchange(files, std::memory_order_acq_rel);
}

void ForgetEngineFiles(const EngineFiles* files, const EngineFiles* previous)
{
    g_files.compare_exchange_strong(files, previous, std::memory_order_acq_rel);
}

bool EngineProbe(const unsigned char* bytes, std::size_t size, std::uint64_t pixelLimit, qvtPictureHeader& header,
                 std::string& why)
{
    header = qvtPictureHeader{};
    const EngineFiles* files = Files(why);
    if (!files)
        return false;
    char reason[kReasonBytes] = "";
    if (files->qvtProbePictureBytes(bytes, size, pixelLimit, &header, reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

bool EngineDecode(const std::vector<unsigned char>& bytes, std::uint64_t pixelLimit, std::uint32_t& width,
                  std::uint32_t& height, int& depth, std::vector<unsigned char>& colour,
                  std::vector<unsigned char>& alpha, std::string& why)
{
    const EngineFiles* files = Files(why);
    if (!files)
        return false;
    qvtPlainPicture plain{};
    char reason[kReasonBytes] = "";
    if (!files->qvtDecodePictureBytes(bytes.data(), bytes.size(), pixelLimit, &plain, reason, sizeof reason)) {
        why = reason;
        return false;
    }
    // The engine's samples are released whatever happens to the copies.
    struct Release {
        const EngineFiles* files;
        qvtPlainPicture* plain;
        ~Release() { files->qvtFreePlainPicture(plain); }
    } release{files, &plain};
    const std::size_t count = static_cast<std::size_t>(plain.width) * plain.height * (plain.depth / 8);
    width = plain.width;
    height = plain.height;
    depth = plain.depth;
    colour.assign(plain.colour, plain.colour + 3 * count);
    if (plain.alpha)
        alpha.assign(plain.alpha, plain.alpha + count);
    else
        alpha.clear();
    return true;
}

bool EngineFormatHoldsSize(const std::string& extension, std::uint64_t width, std::uint64_t height, std::string& why)
{
    const EngineFiles* files = Files(why);
    if (!files)
        return false;
    char reason[kReasonBytes] = "";
    if (files->qvtFormatHoldsSize(extension.c_str(), width, height, reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

bool EngineEncode(const unsigned char* colour, std::uint32_t width, std::uint32_t height, int channels,
                  const std::string& extension, std::vector<unsigned char>& bytes, std::string& why)
{
    bytes.clear();
    const EngineFiles* files = Files(why);
    if (!files)
        return false;
    unsigned char* encoded = nullptr;
    std::size_t size = 0;
    char reason[kReasonBytes] = "";
    if (!files->qvtEncodePlainPicture(colour, width, height, channels, extension.c_str(), &encoded, &size, reason,
                                      sizeof reason)) {
        why = reason;
        return false;
    }
    struct Release {
        const EngineFiles* files;
        unsigned char* bytes;
        ~Release() { files->qvtFreeFileBytes(bytes); }
    } release{files, encoded};
    bytes.assign(encoded, encoded + size);
    return true;
}

bool EngineReplaceFile(const std::string& path, const void* bytes, std::size_t size, std::string& why)
{
    const EngineFiles* files = Files(why);
    if (!files)
        return false;
    char reason[kReasonBytes] = "";
    if (files->qvtReplaceFile(path.c_str(), bytes, size, reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

bool EngineLimits(qvtFileLimits& limits, std::string& why)
{
    limits = qvtFileLimits{};
    const EngineFiles* files = Files(why);
    if (!files)
        return false;
    if (files->qvtGetFileLimits(&limits))
        return true;
    why = "cannot be handled: the engine gave no limits";
    return false;
}

bool EngineSetPixelLimit(std::uint64_t pixels)
{
    std::string why;
    const EngineFiles* files = Files(why);
    return files && files->qvtSetFilePixelLimit(pixels);
}

bool EngineCheckValueText(const std::string& type, const std::string& value, int registeredType, std::string& why)
{
    const EngineFiles* files = Files(why);
    if (!files)
        return false;
    char reason[kReasonBytes] = "";
    if (files->qvtCheckValueText(type.c_str(), value.c_str(), registeredType, reason, sizeof reason))
        return true;
    why = reason;
    return false;
}

} // namespace quorvant
