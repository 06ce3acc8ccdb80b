#pragma once
// Kernels for x86-64 processors with the AVX-512 byte and word instructions and the
// byte permutes (VBMI).  Where HM_AVX512VBMI_KERNELS is 1, a function marked
// HM_AVX512VBMI_TARGET is built for them, and a caller runs it only after
// hasAvx512Vbmi() says this processor has them, keeping its baseline path otherwise.
// Other targets define HM_AVX512VBMI_KERNELS as 0 and keep only the baseline.
//
// Threads: hasAvx512Vbmi may be called from any thread.

#if defined(__x86_64__)
#define HM_AVX512VBMI_KERNELS 1
#define HM_AVX512VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#else
#define HM_AVX512VBMI_KERNELS 0
#endif

#if HM_AVX512VBMI_KERNELS
namespace hm {

inline bool hasAvx512Vbmi() noexcept
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

} // namespace hm
#endif
