// Whether the tests run under ThreadSanitizer, whose runtime cannot follow one path of the library
// that is correct: a function-local static whose initialisation throws and is then tried again by a
// thread that waited for it.
#pragma once

namespace calx::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
inline constexpr bool under_thread_sanitizer = __has_feature(thread_sanitizer);
#else
inline constexpr bool under_thread_sanitizer = false;
#endif

}  // namespace calx::test
