// Reading a TZif file: bytes in; transitions, local time types and leap seconds out.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ios>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "internal.h"

namespace calx {
namespace detail {

// A local time type record as stored: 6 bytes on disk.
struct ttinfo {
    std::int32_t tt_utoff;
    std::uint8_t tt_isdst;
    std::uint8_t tt_desigidx;
};

namespace {

[[noreturn]] void reject_too_long(const std::string& path) {
    throw std::runtime_error(path + ": longer than " + std::to_string(max_tzif_size) +
                             " bytes, too long for a zone file");
}

}  // namespace

tzif_input tzif_input::read_all(std::istream& in, std::string path) {
    // The end of the input ends the reading, whatever mask the caller gave the stream.
    in.exceptions(std::ios::goodbit);
    std::string bytes;
    char chunk[4096];
    do {
        in.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > max_tzif_size) reject_too_long(path);
    } while (in);
    if (in.bad()) throw std::ios_base::failure(path + ": cannot read the file");
    return tzif_input(std::move(bytes), std::move(path));
}

tzif_input tzif_input::read_fd(int fd, std::size_t size, std::string path) {
    // Room for the whole file and a byte more, so that one read takes it and the next sees its end.
    std::string bytes(std::min(size, max_tzif_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > max_tzif_size) reject_too_long(path);
            bytes.resize(std::min(2 * got, max_tzif_size + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n == 0) break;
        if (n < 0 && errno != EINTR) throw std::ios_base::failure(path + ": cannot read the file");
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return tzif_input(std::move(bytes), std::move(path));
}

int tzif_input::get() noexcept { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : EOF; }

const char* tzif_input::take(std::size_t n, const char* what) {
    need(1, static_cast<std::int64_t>(n), what);
    const char* p = bytes_.data() + pos_;
    pos_ += n;
    return p;
}

void tzif_input::skip(std::int64_t n, const char* what) {
    need(1, n, what);
    pos_ += static_cast<std::size_t>(n);
}

void tzif_input::need(std::int64_t count, std::int64_t width, const char* what) const {
    const std::int64_t size = count * width;
    const auto left = static_cast<std::int64_t>(remaining());
    if (size < 0 || size > left)
        throw std::ios_base::failure(path_ + ": the file ends early: " + std::to_string(size) + " bytes for " + what +
                                     ", " + std::to_string(left) + " remain");
}

void tzif_input::check(bool ok, const tzif_check& id) const {
    if (!ok) reject(std::string(id.function) + ": tz:" + std::to_string(id.line) + ": check failed: " + id.expression);
}

void tzif_input::reject(const std::string& fault) const { throw std::runtime_error(path_ + ": " + fault); }

std::mutex& leap_seconds_mutex() {
    static std::mutex m;
    return m;
}

namespace {

std::uint32_t reverse_bytes(std::uint32_t x) noexcept { return __builtin_bswap32(x); }
std::uint64_t reverse_bytes(std::uint64_t x) noexcept { return __builtin_bswap64(x); }

// Big-endian, as every integer in the file, to host order.
template <class T>
void maybe_reverse_bytes(T& x) noexcept {
    static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        x = static_cast<T>(reverse_bytes(static_cast<std::make_unsigned_t<T>>(x)));
}

template <class T>
T big_endian_at(const char* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    maybe_reverse_bytes(x);
    return x;
}

template <class T>
T load_big_endian(tzif_input& in, const char* what) {
    return big_endian_at<T>(in.take(sizeof(T), what));
}

void load_header(tzif_input& in) {
    const char* magic = in.take(4, "the magic");
    const char t = magic[0];
    const char z = magic[1];
    const char i = magic[2];
    const char f = magic[3];
    in.check(t == 'T', {"load_header", 1997, "t == 'T'"});
    in.check(z == 'Z', {"load_header", 1998, "z == 'Z'"});
    in.check(i == 'i', {"load_header", 1999, "i == 'i'"});
    in.check(f == 'f', {"load_header", 2000, "f == 'f'"});
}

std::uint8_t load_version(tzif_input& in) {
    const int v = in.get();
    in.check(v != EOF, {"load_version", 2015, "v != EOF"});
    return static_cast<std::uint8_t>(v);
}

void skip_reserve(tzif_input& in) { in.skip(15, "the reserved bytes"); }

tzif_counts load_counts(tzif_input& in) {
    tzif_counts c{};
    const std::pair<const char*, std::int32_t*> counts[] = {
        {"tzh_ttisutcnt", &c.tzh_ttisutcnt}, {"tzh_ttisstdcnt", &c.tzh_ttisstdcnt}, {"tzh_leapcnt", &c.tzh_leapcnt},
        {"tzh_timecnt", &c.tzh_timecnt},     {"tzh_typecnt", &c.tzh_typecnt},       {"tzh_charcnt", &c.tzh_charcnt}};
    for (const auto& [name, count] : counts) *count = load_big_endian<std::int32_t>(in, "the header's counts");
    for (const auto& [name, count] : counts) {
        if (*count < 0)
            in.reject(std::string(name) + " is " + std::to_string(*count) + ", but a count cannot be negative");
    }
    return c;
}

// The size of the data block that `c` describes, with instants of `width` bytes.
std::int64_t block_size(const tzif_counts& c, std::int64_t width) {
    return c.tzh_timecnt * (width + 1) + 6 * std::int64_t{c.tzh_typecnt} + c.tzh_charcnt + c.tzh_leapcnt * (width + 4) +
           c.tzh_ttisstdcnt + c.tzh_ttisutcnt;
}

template <class T>
std::vector<transition> load_transitions(tzif_input& in, std::int32_t tzh_timecnt) {
    in.need(tzh_timecnt, sizeof(T), "the transition times");
    const char* p = in.take(static_cast<std::size_t>(tzh_timecnt) * sizeof(T), "the transition times");
    std::vector<transition> transitions;
    // One more, for the transition that link_types may insert at min_seconds.
    transitions.reserve(static_cast<std::size_t>(tzh_timecnt) + 1);
    for (std::int32_t i = 0; i < tzh_timecnt; ++i, p += sizeof(T)) {
        const sys_seconds t{seconds{big_endian_at<T>(p)}};
        transitions.emplace_back(std::max(t, min_seconds));
    }
    return transitions;
}

std::vector<std::uint8_t> load_indices(tzif_input& in, std::int32_t tzh_timecnt) {
    const auto n = static_cast<std::size_t>(tzh_timecnt);
    const char* p = in.take(n, "the transition types");
    return std::vector<std::uint8_t>(p, p + n);
}

std::vector<ttinfo> load_ttinfo(tzif_input& in, std::int32_t tzh_typecnt) {
    in.need(tzh_typecnt, 6, "the local time types");
    const char* p = in.take(static_cast<std::size_t>(tzh_typecnt) * 6, "the local time types");
    std::vector<ttinfo> records;
    records.reserve(static_cast<std::size_t>(tzh_typecnt));
    for (std::int32_t i = 0; i < tzh_typecnt; ++i, p += 6)
        records.push_back(
            {big_endian_at<std::int32_t>(p), static_cast<std::uint8_t>(p[4]), static_cast<std::uint8_t>(p[5])});
    return records;
}

std::string load_abbreviations(tzif_input& in, std::int32_t tzh_charcnt) {
    const auto n = static_cast<std::size_t>(tzh_charcnt);
    return std::string(in.take(n, "the abbreviation characters"), n);
}

template <class T>
std::vector<leap_second> load_leaps(tzif_input& in, std::int32_t tzh_leapcnt) {
    in.need(tzh_leapcnt, sizeof(T) + 4, "the leap-second records");
    std::vector<leap_second> leaps;
    leaps.reserve(static_cast<std::size_t>(tzh_leapcnt));
    for (std::int32_t i = 0; i < tzh_leapcnt; ++i) {
        const std::int64_t occurrence = load_big_endian<T>(in, "the leap-second records");
        const std::int64_t correction = load_big_endian<std::int32_t>(in, "the leap-second records");
        std::int64_t date = 0;
        if (__builtin_sub_overflow(occurrence, correction - 1, &date))
            in.reject("leap-second record " + std::to_string(i) + " (" + std::to_string(occurrence) + ", " +
                      std::to_string(correction) + ") lies outside the range of instants");
        leaps.emplace_back(sys_seconds{seconds{date}}, undocumented{});
    }
    return leaps;
}

template <class T>
std::vector<leap_second> load_leap_data(tzif_input& in, std::int32_t tzh_leapcnt, std::int32_t tzh_timecnt,
                                        std::int32_t tzh_typecnt, std::int32_t tzh_charcnt) {
    const std::int64_t before_leaps =
        std::int64_t{tzh_timecnt} * (sizeof(T) + 1) + 6 * std::int64_t{tzh_typecnt} + tzh_charcnt;
    in.skip(before_leaps, "the data before the leap-second records");
    return load_leaps<T>(in, tzh_leapcnt);
}

// One expanded type per record, in file order; an abbreviation runs to its NUL or to the end.
std::vector<expanded_ttinfo> expand_ttinfos(const tzif_input& in, const std::vector<ttinfo>& records,
                                            const std::string& chars) {
    std::vector<expanded_ttinfo> types;
    types.reserve(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        const ttinfo& r = records[k];
        if (r.tt_desigidx >= chars.size())
            in.reject("local time type " + std::to_string(k) + " names abbreviation index " +
                      std::to_string(r.tt_desigidx) + ", but the file has " + std::to_string(chars.size()) +
                      " abbreviation characters");
        const std::size_t end = std::min(chars.find('\0', r.tt_desigidx), chars.size());
        types.push_back({seconds{r.tt_utoff}, chars.substr(r.tt_desigidx, end - r.tt_desigidx), r.tt_isdst != 0});
    }
    return types;
}

// Gives every transition its type. A zone whose first transition is later than min_seconds gets one
// there, in the first standard-time type (the first type when all are daylight saving time).
void link_types(const tzif_input& in, std::vector<transition>& transitions, const std::vector<std::uint8_t>& indices,
                const std::vector<expanded_ttinfo>& types) {
    for (std::size_t j = 0; j < indices.size(); ++j) {
        if (indices[j] >= types.size())
            in.reject("transition " + std::to_string(j) + " names type " + std::to_string(indices[j]) +
                      ", but the file has " + std::to_string(types.size()) + " types");
    }
    std::size_t i = 0;
    if (transitions.empty() || transitions.front().timepoint != min_seconds) {
        if (types.empty()) in.reject("the file has no local time types, but a zone needs at least one");
        const auto standard = std::find_if(types.begin(), types.end(), [](const auto& t) { return !t.is_dst; });
        transitions.emplace(transitions.begin(), min_seconds, standard != types.end() ? &*standard : &types.front());
        i = 1;
    }
    for (std::size_t j = 0; i < transitions.size(); ++i, ++j) transitions[i].info = &types[indices[j]];
}

bool front_leap_seconds_missing() {
    const tzdb& db = get_tzdb_list().front();
    std::lock_guard<std::mutex> lock(leap_seconds_mutex());
    return db.leap_seconds.empty();
}

// The database was built without a leap second list: the first file that carries one gives it.
void fill_front_leap_seconds(std::vector<leap_second> leaps) {
    auto& db = const_cast<tzdb&>(get_tzdb_list().front());
    std::lock_guard<std::mutex> lock(leap_seconds_mutex());
    if (db.leap_seconds.empty()) db.leap_seconds = std::move(leaps);
}

}  // namespace

tzif_header seek_last_block(tzif_input& in, const tzif_check& same_version) {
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
    // The whole block must be there, also the parts that are never read.
    const std::int64_t size = block_size(counts, v == 0 ? 4 : 8);
    in.need(1, size, v == 0 ? "the data block" : "the 64-bit data block");
    return {v, counts, in.rest().substr(static_cast<std::size_t>(size))};
}

// What follows the closing newline is not read: the TZ string is all that a footer holds.
std::optional<posix_tz> read_footer(const tzif_input& in, std::string_view footer) {
    if (footer.empty()) return std::nullopt;
    if (footer.front() != '\n') {
        char found[8];
        std::snprintf(found, sizeof found, "0x%02x", static_cast<unsigned char>(footer.front()));
        in.reject(std::string("footer: found byte ") + found + " after the 64-bit data block, expected a newline");
    }
    const std::size_t end = footer.find('\n', 1);
    if (end == std::string_view::npos) in.reject("footer: the TZ string is not followed by a newline");
    const std::string_view text = footer.substr(1, end - 1);
    if (text.empty()) return std::nullopt;
    try {
        return parse_posix_tz(text);
    } catch (const std::invalid_argument& e) {
        in.reject(std::string("footer: ") + e.what());
    }
}

std::vector<leap_second> load_just_leaps(std::istream& in, const std::string& path) {
    tzif_input file = tzif_input::read_all(in, path);
    const tzif_header h = seek_last_block(file, {"load_just_leaps", 2171, "v == v2"});
    const tzif_counts& c = h.counts;
    if (h.version == 0)
        return load_leap_data<std::int32_t>(file, c.tzh_leapcnt, c.tzh_timecnt, c.tzh_typecnt, c.tzh_charcnt);
    return load_leap_data<std::int64_t>(file, c.tzh_leapcnt, c.tzh_timecnt, c.tzh_typecnt, c.tzh_charcnt);
}

}  // namespace detail

// Reads into the zone as it goes: the loader hands it a zone of its own and keeps the result only
// when the whole file has been read.
template <class TimeType>
void time_zone::load_data(detail::tzif_input& in, std::int32_t tzh_leapcnt, std::int32_t tzh_timecnt,
                          std::int32_t tzh_typecnt, std::int32_t tzh_charcnt) {
    using namespace detail;
    transitions_ = load_transitions<TimeType>(in, tzh_timecnt);
    const std::vector<std::uint8_t> indices = load_indices(in, tzh_timecnt);
    const std::vector<ttinfo> records = load_ttinfo(in, tzh_typecnt);
    const std::string chars = load_abbreviations(in, tzh_charcnt);
    std::vector<leap_second> leaps;
    if (tzh_leapcnt > 0 && front_leap_seconds_missing()) leaps = load_leaps<TimeType>(in, tzh_leapcnt);
    ttinfos_ = expand_ttinfos(in, records, chars);
    link_types(in, transitions_, indices, ttinfos_);
    if (!leaps.empty()) fill_front_leap_seconds(std::move(leaps));
}

template void time_zone::load_data<std::int32_t>(detail::tzif_input&, std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t);
template void time_zone::load_data<std::int64_t>(detail::tzif_input&, std::int32_t, std::int32_t, std::int32_t,
                                                 std::int32_t);

}  // namespace calx
