// Reading a TZif file: headers, the last data block and the footer, checked against the bytes there are.
#include "tzif.h"

#include "small_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace calx::detail {
namespace {

// Both ways of reading a file end here when the size exceeds max_tzif_size, so the message is the
// same for a stream and a path. A file of exactly 1048576 bytes still passes, since both callers
// test with `>`.
[[noreturn]] void reject_too_long(const std::string& path) {
    throw std::runtime_error(path + ": longer than " + std::to_string(max_tzif_size) +
                             " bytes, too long for a zone file");
}

// Runs once for a version 1 file and twice for a later one, whose second header repeats the magic.
// Too few bytes throw std::ios_base::failure from take; a wrong letter throws std::runtime_error
// from check, naming the first letter that differs.
void load_header(tzif_input& in) {
    const std::string_view magic = in.take(4, "the magic");
    const char t = magic[0];
    const char z = magic[1];
    const char i = magic[2];
    const char f = magic[3];
    in.check(t == 'T', {"load_header", 1997, "t == 'T'"});
    in.check(z == 'Z', {"load_header", 1998, "z == 'Z'"});
    in.check(i == 'i', {"load_header", 1999, "i == 'i'"});
    in.check(f == 'f', {"load_header", 2000, "f == 'f'"});
}

// A file that ends before its version byte is cut short like any other, so the read fails as the file's
// other reads do.
std::uint8_t load_version(tzif_input& in) { return static_cast<std::uint8_t>(in.take(1, "the version")[0]); }

// Skipped unread, but they must be present: the counts start 20 bytes into the header, after 4 of
// magic, 1 of version and these 15.
void skip_reserve(tzif_input& in) { in.skip(15, "the reserved bytes"); }

tzif_counts load_counts(tzif_input& in) {
    const std::string_view bytes = in.take(24, "the header's counts");
    tzif_counts c{};
    // The table's order is the order of the counts in the file, since the loop below advances
    // through the bytes in step with it. Reordering it would assign counts to the wrong fields
    // without any error.
    const std::pair<const char*, std::int32_t*> counts[] = {
        {"tzh_ttisutcnt", &c.tzh_ttisutcnt}, {"tzh_ttisstdcnt", &c.tzh_ttisstdcnt}, {"tzh_leapcnt", &c.tzh_leapcnt},
        {"tzh_timecnt", &c.tzh_timecnt},     {"tzh_typecnt", &c.tzh_typecnt},       {"tzh_charcnt", &c.tzh_charcnt}};
    const char* p = bytes.data();
    for (const auto& [name, count] : counts) {
        *count = big_endian<std::int32_t>(p);
        p += 4;
    }
    // Later code casts the counts to std::size_t and sums them into block sizes; a negative one
    // would turn into a huge length or cancel out another part.
    for (const auto& [name, count] : counts) {
        if (*count < 0)
            in.reject(std::string(name) + " is " + std::to_string(*count) + ", but a count cannot be negative");
    }
    return c;
}

// The size of the data block that `c` describes, with instants of `width` bytes.
std::int64_t block_size(const tzif_counts& c, std::int64_t width) {
    // Each product is computed in 64 bits, so even six counts at the 32-bit maximum cannot
    // overflow. With 2 transitions, 2 types, 8 characters and nothing else, the size is 2 * 5 + 12
    // + 8 = 30 bytes at width 4, and 2 * 9 + 12 + 8 = 38 at width 8.
    return c.tzh_timecnt * (width + 1) + 6 * std::int64_t{c.tzh_typecnt} + c.tzh_charcnt + c.tzh_leapcnt * (width + 4) +
           c.tzh_ttisstdcnt + c.tzh_ttisutcnt;
}

// Reads the headers up to the last data block: in a version 2+ file the version 1 block is skipped by
// its size alone. The whole last block must be there, also the parts that are never read.
std::pair<std::uint8_t, tzif_counts> seek_last_block(tzif_input& in, const tzif_check& same_version) {
    load_header(in);
    const std::uint8_t v = load_version(in);
    skip_reserve(in);
    tzif_counts counts = load_counts(in);
    if (v != 0) {
        in.skip(block_size(counts, 4), "the version 1 data block");
        load_header(in);
        const std::uint8_t v2 = load_version(in);
        in.check(v == v2, same_version);
        skip_reserve(in);
        counts = load_counts(in);
    }
    // Only tests the size and leaves the position at the block's first byte, where both callers
    // start taking.
    in.need(1, block_size(counts, v == 0 ? 4 : 8), v == 0 ? "the data block" : "the 64-bit data block");
    return {v, counts};
}

// After the 64-bit block: a newline, the TZ string and a newline; what follows the second newline is
// not read. A file that ends at the block is cut short like any other: the footer may be empty, never absent.
std::string_view load_footer(tzif_input& in) {
    // Must precede the call of front(), which is undefined on an empty view.
    in.need(1, 1, "the footer");
    const std::string_view footer = in.rest();
    if (footer.front() != '\n') {
        char found[8];
        std::snprintf(found, sizeof found, "0x%02x", static_cast<unsigned char>(footer.front()));
        in.reject(std::string("footer: found byte ") + found + " after the 64-bit data block, expected a newline");
    }
    // The search starts past the opening newline. For "\nUTC0\n" end is 5 and the result is the 4
    // characters "UTC0"; for "\n\n" end is 1 and the result is empty.
    const std::size_t end = footer.find('\n', 1);
    if (end == std::string_view::npos) in.reject("footer: the TZ string is not followed by a newline");
    return footer.substr(1, end - 1);
}

// Later code indexes types and characters without checks of its own, so every index is tested here
// before the parsed file is handed out.
void check_indices(const tzif_input& in, const tzif_file& file) {
    const std::size_t types = file.type_count();
    for (std::size_t j = 0; j < file.time_count(); ++j) {
        if (file.type_index(j) >= types)
            in.reject("transition " + std::to_string(j) + " names type " + std::to_string(file.type_index(j)) +
                      ", but the file has " + std::to_string(types) + " types");
    }
    if (types == 0) in.reject("the file has no local time types, but a zone needs at least one");
    for (std::size_t k = 0; k < types; ++k) {
        const ttinfo r = file.type(k);
        // abbreviation() is noexcept and calls substr with this index; one beyond the characters
        // would end the program instead of raising an error.
        if (r.tt_desigidx >= file.chars.size())
            in.reject("local time type " + std::to_string(k) + " names abbreviation index " +
                      std::to_string(r.tt_desigidx) + ", but the file has " + std::to_string(file.chars.size()) +
                      " abbreviation characters");
    }
}

}  // namespace

tzif_input tzif_input::copy_of(std::string_view bytes, std::string path) {
    std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return tzif_input(std::move(copy), bytes.size(), std::move(path));
}

tzif_input tzif_input::read_all(std::istream& in, std::string path) {
    // The end of the input ends the reading, whatever mask the caller gave the stream.
    in.exceptions(std::ios::goodbit);
    std::string bytes;
    char chunk[4096];
    do {
        in.read(chunk, sizeof chunk);
        // The last read usually comes up short and sets failbit, yet gcount still tells how many
        // bytes arrived, so they are appended before the loop tests the stream. Checking the size
        // per chunk stops an endless input at the 257th chunk of 4096 bytes.
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > max_tzif_size) reject_too_long(path);
    } while (in);
    // Reaching the end sets eofbit and failbit but not badbit, so only a real read error throws
    // here.
    if (in.bad()) throw std::ios_base::failure(path + ": cannot read the file");
    return copy_of(bytes, std::move(path));
}

tzif_input tzif_input::read_file(const std::string& path, const std::function<void()>& after_read) {
    std::optional<small_file> file = read_small_file(path, max_tzif_size, after_read);
    if (!file) throw std::runtime_error("Unable to open " + path);
    if (file->size > max_tzif_size) reject_too_long(path);
    return tzif_input(std::move(file->bytes), file->size, path);
}

// The view points into the heap buffer, which keeps its address when the tzif_input is moved. When
// need throws, the position has not changed.
std::string_view tzif_input::take(std::size_t n, const char* what) {
    need(1, static_cast<std::int64_t>(n), what);
    const std::string_view taken(bytes_.get() + pos_, n);
    pos_ += n;
    return taken;
}

void tzif_input::skip(std::int64_t n, const char* what) {
    need(1, n, what);
    pos_ += static_cast<std::size_t>(n);
}

// The product must fit in 64 bits. A negative size is refused too, since it would pass the
// comparison with what is left and move skip backwards.
void tzif_input::need(std::int64_t count, std::int64_t width, const char* what) const {
    const std::int64_t size = count * width;
    const auto left = static_cast<std::int64_t>(remaining());
    if (size < 0 || size > left)
        throw std::ios_base::failure(path_ + ": the file ends early: " + std::to_string(size) + " bytes for " + what +
                                     ", " + std::to_string(left) + " remain");
}

// The line number is a label supplied by the caller, as in "load_header: tz:1997: check failed: t
// == 'T'"; it does not follow the position of the check in this source.
void tzif_input::check(bool ok, const tzif_check& id) const {
    if (!ok) reject(std::string(id.function) + ": tz:" + std::to_string(id.line) + ": check failed: " + id.expression);
}

void tzif_input::reject(const std::string& fault) const { throw std::runtime_error(path_ + ": " + fault); }

// An index may point into the middle of a name: in "LMT\0CET\0", 4 gives "CET" and 5 gives "ET".
// Without a NUL, find returns npos and substr runs to the end.
std::string_view tzif_file::abbreviation(const ttinfo& type) const noexcept {
    const std::string_view from = chars.substr(type.tt_desigidx);
    return from.substr(0, from.find('\0'));
}

tzif_file read_tzif(tzif_input& in, const tzif_check& same_version) {
    const auto [version, c] = seek_last_block(in, same_version);
    tzif_file file{};
    file.version = version;
    file.counts = c;
    file.time_size = version == 0 ? 4 : 8;
    const auto n = [](std::int32_t count) { return static_cast<std::size_t>(count); };
    // The takes must keep this order, which is the order of the parts in the block; each one
    // starts where the previous ended.
    file.times = in.take(n(c.tzh_timecnt) * file.time_size, "the transition times");
    file.type_indices = in.take(n(c.tzh_timecnt), "the transition types");
    file.types = in.take(6 * n(c.tzh_typecnt), "the local time types");
    file.chars = in.take(n(c.tzh_charcnt), "the abbreviation characters");
    file.leaps = in.take(n(c.tzh_leapcnt) * (file.time_size + 4), "the leap-second records");
    // The indicators are not used, but the position must pass them for the footer to be found.
    in.skip(std::int64_t{c.tzh_ttisstdcnt} + c.tzh_ttisutcnt, "the indicators");
    check_indices(in, file);
    if (version != 0) file.footer = load_footer(in);
    return file;
}

std::vector<leap_second> leap_seconds_of(const tzif_file& file, const tzif_input& in) {
    const std::size_t record = file.time_size + 4;
    const std::size_t count = file.leaps.size() / record;
    std::vector<leap_second> leaps;
    leaps.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* p = file.leaps.data() + i * record;
        const std::int64_t occurrence = file.time_size == 4 ? big_endian<std::int32_t>(p) : big_endian<std::int64_t>(p);
        const std::int64_t correction = big_endian<std::int32_t>(p + file.time_size);
        std::int64_t date = 0;
        // A record (94694401, 2) gives 94694401 - 1 = 94694400, taking off the one leap second
        // inserted before it. The correction is widened to 64 bits first, so `correction - 1`
        // cannot overflow; the subtraction can, for an occurrence near the end of the range.
        if (__builtin_sub_overflow(occurrence, correction - 1, &date))
            in.reject("leap-second record " + std::to_string(i) + " (" + std::to_string(occurrence) + ", " +
                      std::to_string(correction) + ") lies outside the range of instants");
        leaps.emplace_back(sys_seconds{seconds{date}}, undocumented{});
    }
    return leaps;
}

std::vector<leap_second> load_just_leaps(std::istream& in, const std::string& path) {
    tzif_input input = tzif_input::read_all(in, path);
    const auto [version, c] = seek_last_block(input, {"load_just_leaps", 2171, "v == v2"});
    // Only the two fields that leap_seconds_of reads are filled in. Type and abbreviation indices
    // and the footer go unchecked here, so a file that read_tzif rejects for those can still yield
    // its leap seconds.
    tzif_file file{};
    file.time_size = version == 0 ? 4 : 8;
    const auto n = [](std::int32_t count) { return static_cast<std::size_t>(count); };
    input.skip(std::int64_t{c.tzh_timecnt} * (file.time_size + 1) + 6 * std::int64_t{c.tzh_typecnt} + c.tzh_charcnt,
               "the data before the leap-second records");
    file.leaps = input.take(n(c.tzh_leapcnt) * (file.time_size + 4), "the leap-second records");
    return leap_seconds_of(file, input);
}

}  // namespace calx::detail
