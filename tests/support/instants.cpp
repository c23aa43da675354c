/*
 * Turns the text of a date and time into a count of seconds since 1970, which utc and wall wrap as
 * an instant or a wall-clock time.
 */
#include "support/instants.h"

#include <stdexcept>
#include <string>

namespace calx::test {
namespace {

seconds count_of(std::string_view text) {
    // The search starts at 1 to pass over a minus sign; the tail "-MM-DD hh:mm:ss" then takes
    // exactly 15 characters.
    const std::size_t dash = text.find('-', 1);
    if (dash == std::string_view::npos || text.size() != dash + 15) {
        throw std::invalid_argument("not year-MM-DD hh:mm:ss: " + std::string(text));
    }
    const auto field = [&](std::size_t at) {
        return static_cast<unsigned>(std::stoi(std::string(text.substr(dash + 1 + at, 2))));
    };
    const sys_days date = year{std::stoi(std::string(text.substr(0, dash)))} / month{field(0)} / day{field(3)};
    return date.time_since_epoch() + hours{field(6)} + minutes{field(9)} + seconds{field(12)};
}

}  // namespace

sys_seconds utc(std::string_view text) { return sys_seconds{count_of(text)}; }

local_seconds wall(std::string_view text) { return local_seconds{count_of(text)}; }

}  // namespace calx::test
