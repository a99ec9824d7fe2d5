#include "io/ImageEncode.h"

#include <IL/il.h>

#include <cstring>
#include <new>

namespace Quorvant {

namespace {

// A growing file in memory with a write position: some encoders (TIFF) seek
// back to patch what they wrote.
struct MemorySink {
    std::vector<unsigned char>* bytes;
    std::size_t position = 0;
    bool failed = false;

    bool Put(const void* data, std::size_t length)
    {
        if (length == 0)
            return true; // DevIL's encoders may hand over nothing, and a null pointer with it
        try {
            if (position + length > bytes->size())
                bytes->resize(position + length);
        } catch (const std::bad_alloc&) {
            failed = true;
            return false;
        }
        std::memcpy(bytes->data() + position, data, length);
        position += length;
        return true;
    }
};

MemorySink* g_sink = nullptr; // DevIL is used by one thread at a time, behind its lock

ILHANDLE ILAPIENTRY OpenSink(ILconst_string) { return g_sink; }
void ILAPIENTRY CloseSink(ILHANDLE) {}

ILint ILAPIENTRY PutSink(ILubyte c, ILHANDLE handle)
{
    return static_cast<MemorySink*>(handle)->Put(&c, 1) ? c : IL_EOF;
}

ILint ILAPIENTRY WriteSink(const void* data, ILuint size, ILuint count, ILHANDLE handle)
{
    const std::size_t length = static_cast<std::size_t>(size) * count;
    return static_cast<MemorySink*>(handle)->Put(data, length) ? static_cast<ILint>(count) : 0;
}

ILint ILAPIENTRY SeekSink(ILHANDLE handle, ILint offset, ILint origin)
{
    auto* sink = static_cast<MemorySink*>(handle);
    const long long base = origin == IL_SEEK_CUR   ? static_cast<long long>(sink->position)
                           : origin == IL_SEEK_END ? static_cast<long long>(sink->bytes->size())
                                                   : 0;
    if (base + offset < 0)
        return -1;
    sink->position = static_cast<std::size_t>(base + offset);
    return 0;
}

ILint ILAPIENTRY TellSink(ILHANDLE handle) { return static_cast<ILint>(static_cast<MemorySink*>(handle)->position); }

} // namespace

unsigned int EncodeBoundImage(const char* path, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    MemorySink sink{&bytes};
    g_sink = &sink;
    ilSetWrite(&OpenSink, &CloseSink, &PutSink, &SeekSink, &TellSink, &WriteSink);
    const bool saved = ilSaveImage(path) == IL_TRUE;
    ilResetWrite();
    g_sink = nullptr;
    if (!saved) {
        const ILenum error = ilGetError();
        return error != IL_NO_ERROR ? error : IL_INTERNAL_ERROR;
    }
    if (sink.failed)
        return IL_OUT_OF_MEMORY;
    return 0;
}

} // namespace Quorvant
