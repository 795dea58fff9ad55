// What the processor offers.
#include "settings/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vantelo {

// Runs CPUID leaf 1 and tests one feature bit of EDX; builds for other processors answer true
// without a query.
bool HasMMX()
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & (1u << 23)) != 0;
#else
    return true;
#endif
}

}  // namespace vantelo
