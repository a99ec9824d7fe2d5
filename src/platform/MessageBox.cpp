#include "platform/MessageBox.h"

#include <cstdio>

namespace Quorvant {

void ShowInformationBox(const char* caption, const char* text)
{
    std::fprintf(stderr, "%s %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

} // namespace Quorvant
