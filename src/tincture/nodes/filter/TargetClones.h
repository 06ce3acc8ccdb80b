#pragma once
// HM_VECTOR_CLONES before a kernel function builds it three times on x86-64, for the
// baseline, for AVX2 and for AVX-512 (x86-64-v4), the loader picking the widest the
// processor runs (the baseline lacks 32-bit vector products, rounding and wide
// conversions).  Sanitizer builds, clang builds (clang clones no function templates)
// and other targets keep one version.  Results are the same either way: filter sources
// are built without contraction or fast-math.

#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define HM_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define HM_VECTOR_CLONES
#endif
