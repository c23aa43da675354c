// Whether the tests run under ThreadSanitizer, whose runtime cannot follow some library paths that
// are correct: a function-local static or a std::call_once whose initialisation throws and is then
// tried again (its pthread_once never runs the function a second time).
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
