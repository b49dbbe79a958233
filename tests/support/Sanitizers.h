// Whether the tests are built with ThreadSanitizer (scripts/test --tsan), for the few places that
// must know: what the sanitizer's runtime changes in the process, and what it cannot see.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QVL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVL_THREAD_SANITIZER 1
#endif
#endif
#ifndef QVL_THREAD_SANITIZER
#define QVL_THREAD_SANITIZER 0
#endif

inline constexpr bool kThreadSanitizer = QVL_THREAD_SANITIZER;
