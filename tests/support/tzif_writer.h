// Byte-exact TZif files for tests, including the files that zic will not write: any version byte,
// instants before -32767, shared or unterminated abbreviations, leap-second records, and headers whose
// counts say what the test wants rather than what the data holds.
//
// Example:
//
//     calx::test::tzif_block block;
//     block.times = {1000};
//     block.indices = {1};
//     block.types = {{3600, false, 0}, {7200, true, 4}};
//     block.chars = std::string("CET\0CEST\0", 9);
//     const std::string bytes = calx::test::write_tzif({.v2 = block});  // version 2, empty first block
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calx::test {

// A local time type record: offset, daylight-saving flag, index of its abbreviation's first character.
struct tzif_type {
    std::int32_t utoff;
    bool is_dst;
    std::uint8_t desigidx;
};

// A leap-second record: the instant it occurs (on the leap-counting scale) and the total correction.
struct tzif_leap {
    std::int64_t occurrence;
    std::int32_t correction;
};

// One data block. Its header's counts are the sizes of these vectors unless `counts` gives them, in
// file order: ttisutcnt, ttisstdcnt, leapcnt, timecnt, typecnt, charcnt.
struct tzif_block {
    std::vector<std::int64_t> times;  // truncated to 32 bits in a version 1 block
    std::vector<std::uint8_t> indices;
    std::vector<tzif_type> types;
    std::string chars;  // abbreviation characters, NULs included as given
    std::vector<tzif_leap> leaps;
    std::vector<std::uint8_t> isstd;
    std::vector<std::uint8_t> isut;
    std::optional<std::array<std::int32_t, 6>> counts;
};

struct tzif_file {
    std::string magic = "TZif";            // of both headers
    char version = '2';                    // '\0' for version 1: one header, one 32-bit block
    std::optional<char> second_version{};  // the second header's version byte when it differs
    tzif_block v1{};                       // the 32-bit block; empty by default in a version 2+ file
    tzif_block v2{};                       // the 64-bit block, written when version is not '\0'
    std::string footer = "\n\n";           // after the 64-bit block
};

std::string write_tzif(const tzif_file& file);

// Where the footer of a well-formed version 2+ file begins: the end of its 64-bit block.
std::size_t tzif_footer_offset(std::string_view bytes);

}  // namespace calx::test
