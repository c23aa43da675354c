/*
 * Renders zone answers as single-line strings that compare whole and read well in failures, and
 * loads files as raw bytes. The local_info form is built from the sys_info form.
 */
#include "support/text.h"

#include <fstream>
#include <iterator>

namespace calx::test {

std::string describe(const sys_info& i) {
    return '[' + text_of(i.begin) + ", " + text_of(i.end) + ") " + std::to_string(i.offset.count()) + ' ' + i.abbrev +
           (i.save != minutes{0} ? " dst" : " std");
}

std::string describe(const local_info& i) {
    constexpr const char* kinds[] = {"unique", "nonexistent", "ambiguous"};
    // The array is indexed by i.result, so its order must follow the values of local_info's
    // constants.
    std::string out = kinds[i.result] + std::string(" ") + describe(i.first);
    const sys_info& s = i.second;
    const bool second_is_zero = s.begin == sys_seconds{} && s.end == sys_seconds{} && s.offset == seconds{0} &&
                                s.save == minutes{0} && s.abbrev.empty();
    // Stray data in an unused second period thus changes the text.
    if (i.result != local_info::unique || !second_is_zero) out += " | " + describe(s);
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace calx::test
