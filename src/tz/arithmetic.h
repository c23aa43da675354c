// Integer arithmetic of the calendar: division and remainder that round towards the past.
#pragma once

#include <cstdint>

namespace calx::detail {

// floor_div(-1, 7) == -1 and floor_mod(-1, 7) == 6, where / and % give 0 and -1.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) noexcept { return a - floor_div(a, b) * b; }

}  // namespace calx::detail
