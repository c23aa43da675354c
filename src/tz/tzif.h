// The TZif file format and its reader: bytes in, a plain parsed file out. Nothing here knows of zones,
// databases or any state beyond the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "calx/tz.h"

namespace calx::detail {

// Zone files are a few kilobytes; anything longer is not one (a zone name may even lead to /dev/zero).
inline constexpr std::size_t max_tzif_size = 1 << 20;

// Where a check on the structure of a zone file is made, and what it tests.
struct tzif_check {
    const char* function;
    int line;
    const char* expression;
};

// The bytes of one zone file, read once into memory and then taken front to back. Every read first
// checks that its bytes are there: a file that ends early throws std::ios_base::failure, so nothing
// past the end is ever read and no count is believed beyond the bytes that remain.
class tzif_input {
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    std::string path_;

public:
    tzif_input(std::unique_ptr<char[]> bytes, std::size_t size, std::string path) noexcept
        : bytes_(std::move(bytes)), size_(size), path_(std::move(path)) {}
    // A copy of `bytes`; `path` names them in errors.
    static tzif_input copy_of(std::string_view bytes, std::string path);
    // Reads all of `in`. Throws std::runtime_error when it holds more than max_tzif_size bytes, and
    // std::ios_base::failure when it cannot be read.
    static tzif_input read_all(std::istream& in, std::string path);
    // Reads the zone file at `path` as read_small_file reads (small_file.h): without blocking, only a
    // regular file, again once when it changed while it was read. `after_read` runs after each read, for
    // tests that change the file then. Throws std::runtime_error "Unable to open <path>", and as
    // read_small_file and read_all.
    static tzif_input read_file(const std::string& path, const std::function<void()>& after_read = nullptr);

    const std::string& path() const noexcept { return path_; }
    std::size_t remaining() const noexcept { return size_ - pos_; }
    // The bytes not yet taken.
    std::string_view rest() const noexcept { return {bytes_.get() + pos_, size_ - pos_}; }

    // The next n bytes; `what` names them in the error when fewer remain.
    std::string_view take(std::size_t n, const char* what);
    void skip(std::int64_t n, const char* what);
    // Throws unless `count` items of `width` bytes remain, before anything is reserved for them.
    void need(std::int64_t count, std::int64_t width, const char* what) const;

    // Throws std::runtime_error "<path>: <function>: tz:<line>: check failed: <expression>" unless ok.
    void check(bool ok, const tzif_check& id) const;
    // Throws std::runtime_error "<path>: <fault>".
    [[noreturn]] void reject(const std::string& fault) const;
};

// The six counts of a header, in file order. None is negative once read.
struct tzif_counts {
    std::int32_t tzh_ttisutcnt;
    std::int32_t tzh_ttisstdcnt;
    std::int32_t tzh_leapcnt;
    std::int32_t tzh_timecnt;
    std::int32_t tzh_typecnt;
    std::int32_t tzh_charcnt;
};

// A local time type record as stored.
struct ttinfo {
    std::int32_t tt_utoff;     // seconds east of UT
    std::uint8_t tt_isdst;     // non-zero for daylight saving time
    std::uint8_t tt_desigidx;  // the abbreviation's first character
};

inline std::uint32_t reverse_bytes(std::uint32_t x) noexcept { return __builtin_bswap32(x); }
inline std::uint64_t reverse_bytes(std::uint64_t x) noexcept { return __builtin_bswap64(x); }

// Big-endian, as every integer in the file, to host order.
template <class T>
void maybe_reverse_bytes(T& x) noexcept {
    static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        x = static_cast<T>(reverse_bytes(static_cast<std::make_unsigned_t<T>>(x)));
}

// The integer of type T (std::int32_t or std::int64_t) whose big-endian bytes start at p.
template <class T>
T big_endian(const char* p) noexcept {
    T x;
    std::memcpy(&x, p, sizeof x);
    maybe_reverse_bytes(x);
    return x;
}

// The last data block of a zone file and its footer, as views into the file's bytes: valid while the
// tzif_input they came from lives. Every type index names a type and every abbreviation index a
// character of `chars`; the file has at least one type.
struct tzif_file {
    std::uint8_t version;  // 0 for version 1: 32-bit instants; else 64-bit
    tzif_counts counts;
    std::string_view times;         // tzh_timecnt instants, big-endian, of time_size bytes each
    std::string_view type_indices;  // one byte per instant
    std::string_view types;         // tzh_typecnt records of 6 bytes
    std::string_view chars;         // the abbreviations, each ending in a NUL or at the end
    std::string_view leaps;         // tzh_leapcnt records: an instant, then a 4-byte correction
    std::string_view footer;        // a version 2+ file's TZ string, without its newlines; may be empty
    std::size_t time_size;          // 4 or 8

    std::size_t time_count() const noexcept { return type_indices.size(); }
    std::int64_t time(std::size_t i) const noexcept {
        const char* p = times.data() + i * time_size;
        return time_size == 4 ? big_endian<std::int32_t>(p) : big_endian<std::int64_t>(p);
    }
    std::uint8_t type_index(std::size_t i) const noexcept { return static_cast<std::uint8_t>(type_indices[i]); }
    std::size_t type_count() const noexcept { return types.size() / 6; }
    ttinfo type(std::size_t i) const noexcept {
        const char* p = types.data() + 6 * i;
        return {big_endian<std::int32_t>(p), static_cast<std::uint8_t>(p[4]), static_cast<std::uint8_t>(p[5])};
    }
    // The abbreviation of a type: from its index up to the first NUL, or to the end of the characters.
    std::string_view abbreviation(const ttinfo& type) const noexcept;
};

// Reads the zone file in `in` up to and including its footer. Throws std::runtime_error for a failed
// check ("v == v2" named by `same_version`), a negative count, an index out of range or a malformed
// footer, and std::ios_base::failure when the file ends early.
tzif_file read_tzif(tzif_input& in, const tzif_check& same_version);

// The leap seconds of a file's leap-second records (occurrence o, correction c: o - (c - 1)), in file
// order. Throws std::runtime_error "<path>: leap-second record ..." when one lies outside the instants.
std::vector<leap_second> leap_seconds_of(const tzif_file& file, const tzif_input& in);

// The leap seconds of the last data block of a TZif stream, without reading the rest of the block;
// `path` names the stream in errors.
std::vector<leap_second> load_just_leaps(std::istream& in, const std::string& path);

}  // namespace calx::detail
