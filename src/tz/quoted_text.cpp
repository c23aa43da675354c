// Outside text quoted for a message.
#include "quoted_text.h"

#include <algorithm>

namespace calx::detail {

std::string escaped(std::string_view text) {
    std::string e;
    for (const char ch : text) {
        // Where char is signed, a byte such as 0xe9 would be negative and the shift below would
        // index before the table.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            e += '\\';
            e += ch;
        } else if (c < 0x20 || c >= 0x7f) {
            constexpr char hex[] = "0123456789abcdef";
            e += "\\x";
            e += hex[c >> 4];
            e += hex[c & 15];
        } else {
            e += ch;
        }
    }
    return e;
}

std::string quoted(std::string_view text, std::size_t at) {
    constexpr std::size_t shown = 64;
    if (text.size() <= shown) return '"' + escaped(text) + '"';
    // Centres the window on `at` but keeps it inside the text: for 200 characters, at 100 starts
    // at 68, and at 190 starts at 136.
    const std::size_t from = at > shown / 2 ? std::min(at - shown / 2, text.size() - shown) : 0;
    const std::size_t to = from + shown;
    // Cutting before escaping keeps every escape whole, though the result can exceed 64
    // characters.
    return std::string(from > 0 ? "\"..." : "\"") + escaped(text.substr(from, shown)) +
           (to < text.size() ? "...\"" : "\"");
}

}  // namespace calx::detail
