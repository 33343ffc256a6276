#pragma once
// Whether the tests (and so the server they start, built alike) run under AddressSanitizer. Its
// allocator keeps freed blocks in quarantine and pads every block, so resident-memory figures say
// little there: tests that bound them keep their functional checks and skip the figures.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSERA_TESTS_UNDER_ASAN 1
#endif
#endif
#if !defined(TESSERA_TESTS_UNDER_ASAN) && defined(__SANITIZE_ADDRESS__)
#define TESSERA_TESTS_UNDER_ASAN 1
#endif

#if defined(TESSERA_TESTS_UNDER_ASAN)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
