#pragma once
// The engine's picture-file functions (QuorvantFiles.h) as the picture layer
// calls them. The layer links no part of the engine: whoever holds the engine
// lends its functions as a table, the command from the library it loaded
// (dlsym), libQuorvantPictures.so from the library it is linked with. So a
// process holds one engine file layer and one DevIL lock, the engine's.
#include <cstdint>
#include <string>
#include <vector>

#include "QuorvantFiles.h"

namespace quorvant {

// Every function of the table, once: X(name) for each.
#define QVT_FILES_FUNCTIONS(X)                                                                                         \
    X(qvtProbePictureBytes)                                                                                            \
    X(qvtDecodePictureBytes)                                                                                           \
    X(qvtFreePlainPicture)                                                                                             \
    X(qvtFormatHoldsSize)                                                                                              \
    X(qvtEncodePlainPicture)                                                                                           \
    X(qvtFreeFileBytes)                                                                                                \
    X(qvtReplaceFile)                                                                                                  \
    X(qvtGetFileLimits)                                                                                                \
    X(qvtSetFilePixelLimit)                                                                                            \
    X(qvtCheckValueText)

struct EngineFiles {
#define QVT_FILES_FN(name) decltype(&::name) name = nullptr;
    QVT_FILES_FUNCTIONS(QVT_FILES_FN)
#undef QVT_FILES_FN

    // True when every function is there.
    bool Complete() const;
};

// Makes files the table the layer calls (null: none); it must stay valid until
// it is replaced. Returns the table it replaces.
const EngineFiles* UseEngineFiles(const EngineFiles* files);
// Replaces the table with previous (null: none) only while it is files.
void ForgetEngineFiles(const EngineFiles* files, const EngineFiles* previous = nullptr);

// The engine's calls with the layer's conventions: false with the reason in
// why, one line that reads after a file's name.
bool EngineProbe(const unsigned char* bytes, std::size_t size, std::uint64_t pixelLimit, qvtPictureHeader& header,
                 std::string& why);
// Decodes a BMP, TGA or PNM file: colour blue first and alpha (empty when
// none), 8 bits a sample.
bool EngineDecode(const std::vector<unsigned char>& bytes, std::uint64_t pixelLimit, std::uint32_t& width,
                  std::uint32_t& height, int& depth, std::vector<unsigned char>& colour,
                  std::vector<unsigned char>& alpha, std::string& why);
bool EngineFormatHoldsSize(const std::string& extension, std::uint64_t width, std::uint64_t height, std::string& why);
bool EngineEncode(const unsigned char* colour, std::uint32_t width, std::uint32_t height, int channels,
                  const std::string& extension, std::vector<unsigned char>& bytes, std::string& why);
bool EngineReplaceFile(const std::string& path, const void* bytes, std::size_t size, std::string& why);
bool EngineLimits(qvtFileLimits& limits, std::string& why);
bool EngineSetPixelLimit(std::uint64_t pixels);
// True when the engine takes a look file's value text; else false with why it
// skips the line. registeredType: a parameter's type code, -1 for none.
bool EngineCheckValueText(const std::string& type, const std::string& value, int registeredType, std::string& why);

} // namespace quorvant
