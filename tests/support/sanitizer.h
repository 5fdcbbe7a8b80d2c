#pragma once

#include <QtGlobal>

namespace sanitizer {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOLVENNA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SOLVENNA_TEST_ASAN 1
#endif

/**
 * Resident memory that AddressSanitizer adds to a process on top of the
 * program's own: it keeps freed blocks in a quarantine of up to 256 MB
 * (its default) before reusing them, and a shadow of an eighth of what is
 * mapped. A bound on a process's peak allows for it in instrumented builds
 * and is exact in the others.
 */
#ifdef SOLVENNA_TEST_ASAN
constexpr qint64 PeakSlackBytes = 320LL << 20;
#else
constexpr qint64 PeakSlackBytes = 0;
#endif

} // namespace sanitizer
