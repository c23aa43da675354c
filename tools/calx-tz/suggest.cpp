#include "suggest.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace calx_tool {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view last_component(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            diagonal = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
        }
    }
    return row[b.size()];
}

std::vector<std::string> closest_names(std::string_view wanted, const std::vector<std::string>& names,
                                       std::size_t count) {
    // A typo of a few letters, growing with the length of what was typed.
    const std::size_t limit = std::max<std::size_t>(2, wanted.size() / 4);
    // The distance is at least the difference in length, so a text whose length differs by more than the
    // limit is not compared: an unknown name of thousands of letters costs no more than a short one.
    const auto distance = [&](std::string_view text) {
        const std::size_t gap = wanted.size() > text.size() ? wanted.size() - text.size() : text.size() - wanted.size();
        return gap > limit ? limit + 1 : edit_distance(wanted, text);
    };
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& name : names) {
        const std::size_t d = std::min(distance(name), distance(last_component(name)) + 1);
        if (d <= limit) near.emplace_back(d, name);
    }
    std::sort(near.begin(), near.end());
    // Only the nearest: a name that differs in case alone hides every real misspelling.
    std::vector<std::string> result;
    for (std::size_t i = 0; i < near.size() && i < count && near[i].first == near.front().first; ++i) {
        result.push_back(std::move(near[i].second));
    }
    return result;
}

}  // namespace calx_tool
