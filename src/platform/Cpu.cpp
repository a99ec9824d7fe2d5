#include "platform/Cpu.h"

namespace Quorvant {

bool ProcessorHasSse2()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

} // namespace Quorvant
