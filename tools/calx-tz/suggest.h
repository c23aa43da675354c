// Zone names close to a misspelt one, for the "did you mean" of an unknown zone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calx_tool {

// The edit distance (insertions, deletions, substitutions) between a and b, ignoring ASCII case.
std::size_t edit_distance(std::string_view a, std::string_view b);

// At most `count` names of `names` nearest to `wanted`, all at the same distance, in name order. A name
// is near by its whole text or by its last component, so that "berlin" finds Europe/Berlin.
std::vector<std::string> closest_names(std::string_view wanted, const std::vector<std::string>& names,
                                       std::size_t count = 3);

}  // namespace calx_tool
