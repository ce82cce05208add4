// A property every fuzz target asserts: a violation aborts, so libFuzzer
// keeps the input as a finding, with what was violated.

#ifndef FUZZ_TARGETS_CHECK_H_
#define FUZZ_TARGETS_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) {                                                         \
      fprintf(stderr, "%s:%d: property violated: %s\n", __FILE__, __LINE__,     \
              #condition);                                                      \
      abort();                                                                  \
    }                                                                           \
  } while (0)

#endif  // FUZZ_TARGETS_CHECK_H_
