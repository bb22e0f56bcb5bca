#pragma once

// Marks a function whose loops run over whole sample blocks: built vectorised, with an AVX2
// variant that the loader picks where the processor has it. Clang vectorises at -O2 already.
// ThreadSanitizer builds go without the variants: the loader runs their selector before the
// sanitizer's run time is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define KORVEL_VECTOR_LOOP __attribute__((optimize("O3", "tree-vectorize"), target_clones("avx2", "default")))
#else
#define KORVEL_VECTOR_LOOP
#endif
