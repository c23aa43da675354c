// How the tool shows text it did not write itself (zone names and abbreviations from the zone files,
// the command line, the library's messages): on one line, with nothing a terminal would act on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calx_tool {

// The length of the valid UTF-8 sequence that starts text[i], or 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t i);

// `text` with escapes for what is not printable: \n, \r, \t, and \xHH for the other control
// characters, DEL, C1 controls and bytes that are not UTF-8; a backslash becomes \\ so that no escape
// is ambiguous. Printable UTF-8 stays as it is.
// Example: printable("Europe/Berlin\nFAKE\x1b[31m") is Europe/Berlin\nFAKE\x1b[31m, on one line.
std::string printable(std::string_view text);

}  // namespace calx_tool
