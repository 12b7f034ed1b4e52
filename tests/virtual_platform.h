// The platform layer the core tests run on: the library's clock is the
// simulator's (virtual time in the tests, so waits and bounds are exact and
// take no real time), and its yields are counted, so that a test can tell
// a spinning wait from a yielding one.
#ifndef ZEV_TESTS_VIRTUAL_PLATFORM_H
#define ZEV_TESTS_VIRTUAL_PLATFORM_H

#include <stdint.h>

// Yields the library has made since the process started.
uint64_t test_yields();

// Looks at the library's clock since the process started.
uint64_t test_clock_reads();

#endif
