#pragma once

// What the processor the program runs on can do, asked once each: the vector
// code picks its paths by these. Any thread may call them.

namespace Vortel {
namespace CpuFeatures {

bool avx();
bool avx2();
// AVX2 with fused multiply-add, for the paths that fuse.
bool avx2Fma();
bool avx512f();

} // namespace CpuFeatures
} // namespace Vortel
