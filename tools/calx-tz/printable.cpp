/*
 * The text is walked from left to right, and utf8_length() measures each sequence that starts at
 * or above 0x80. Valid sequences are copied whole, except C1 controls; append_escaped() takes
 * everything else byte by byte. Valid text after a broken sequence therefore survives.
 */
#include "printable.h"

namespace calx_tool {
namespace {

void append_escaped(std::string& shown, unsigned char c) {
    switch (c) {
        case '\n':
            shown += "\\n";
            return;
        case '\r':
            shown += "\\r";
            return;
        case '\t':
            shown += "\\t";
            return;
        case '\\':
            shown += "\\\\";
            return;
        default:
            break;
    }
    if (c >= 0x20 && c < 0x7f) {
        shown += static_cast<char>(c);
        return;
    }
    constexpr char hex[] = "0123456789abcdef";
    shown += "\\x";
    shown += hex[c >> 4];
    shown += hex[c & 0xf];
}

// U+0080 to U+009F: a terminal may act on them as on ESC sequences.
bool is_c1_control(std::string_view text, std::size_t i, std::size_t length) {
    // The length test comes first, so text[i + 1] exists. Lead 0xc2 covers U+0080 to U+00BF, hence
    // the upper bound: c2 9b is U+009B, a control, while c2 a0 is not.
    return length == 2 && static_cast<unsigned char>(text[i]) == 0xc2 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

}  // namespace

std::size_t utf8_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t n = 0;
    // These bounds apply to the second byte alone; later ones may span 0x80 to 0xbf.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        n = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        n = 3;
        if (lead == 0xe0) low = 0xa0;   // no overlong forms
        if (lead == 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        n = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this keeps the reads below in
    // range.
    if (i + n > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    }
    return n;
}

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8_length(text, i);
        if (n > 1 && !is_c1_control(text, i, n)) {
            shown.append(text.substr(i, n));
            i += n;
        } else {
            // Advancing one byte escapes a C1 control in two steps: c2 9b becomes \xc2\x9b, since
            // 9b cannot lead a sequence.
            append_escaped(shown, static_cast<unsigned char>(text[i]));
            ++i;
        }
    }
    return shown;
}

}  // namespace calx_tool
