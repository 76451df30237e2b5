#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property of the code under test: say which, then abort so that
// libFuzzer keeps the input as a crash artifact.
#define FUZZ_CHECK(condition)                                                                      \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)
