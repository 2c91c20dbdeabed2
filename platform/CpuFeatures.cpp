#include "CpuFeatures.h"

// The processor is asked by hand at first use rather than through an ifunc
// resolver, which runs before the sanitizers' run-times are up; the builtin
// takes only a literal name.

namespace Vortel {
namespace CpuFeatures {

bool avx()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return have;
}

bool avx2()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return have;
}

bool avx2Fma()
{
    static const bool have = avx2() && __builtin_cpu_supports("fma");
    return have;
}

bool avx512f()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));
    return have;
}

} // namespace CpuFeatures
} // namespace Vortel
