#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Quorvant {

const char* LastSystemErrorText()
{
    const char* text = std::strerror(errno);
    return text ? text : "Unknown error";
}

} // namespace Quorvant
