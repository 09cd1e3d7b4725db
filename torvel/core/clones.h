// Marks a hot loop to be built twice, for AVX2 and for the baseline instruction set, with the
// build chosen once at load time by the processor the program runs on. Only integer work and
// single-precision additions and multiplications without contraction go into such loops, so both
// builds give the same bits. Where load-time selection is not available (other processors or
// systems), the loop is built once.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
#define TORVEL_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define TORVEL_AVX2_CLONES
#endif
