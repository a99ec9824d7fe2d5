#pragma once
// DevIL keeps one bound image for the whole process, and the command reads
// and writes pictures on threads of their own: every use of DevIL in the
// command holds this lock.
#include <mutex>

namespace quorvant {

inline std::mutex& DevILMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace quorvant
