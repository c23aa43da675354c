// Outside text as it may appear in a message: on one line, with nothing a terminal would act on, and cut
// when long. The parsers of TZ strings and of time texts, and the formatter, quote what they were given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calx::detail {

// `text` with bytes that do not print, quotes and backslashes escaped (\x01, \", \\).
std::string escaped(std::string_view text);

// `text` in double quotes for a message: bytes that do not print, quotes and backslashes escaped, and a
// text longer than 64 characters cut to the 64 around character `at` (0-based), with "..." where cut.
std::string quoted(std::string_view text, std::size_t at = 0);

}  // namespace calx::detail
