#pragma once
// How the exported getters hand out text.
#include <cstring>
#include <string>

namespace Quorvant {

// Copies at most size bytes: a shorter text is zero-filled to size, a longer
// one is cut without a terminating zero. A size of 0 or less writes nothing.
inline void CopyText(const std::string& text, char* buffer, int size)
{
    if (size <= 0 || !buffer)
        return;
    std::strncpy(buffer, text.c_str(), static_cast<std::size_t>(size));
}

} // namespace Quorvant
