// The database's leap seconds: the first of four sources in the zoneinfo directory that exists.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "database.h"
#include "tzif.h"

namespace calx::detail {
namespace {

// Seconds from 1900-01-01, the epoch of leap-seconds.list, to 1970-01-01: 25567 days.
constexpr std::int64_t ntp_to_unix = 2208988800;
// 1972-01-01 on that scale: the starting difference of the time scales, not an inserted second.
constexpr std::int64_t ntp_1972 = 2272060800;

char tolower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

void tolower(std::string& s) {
    for (char& c : s) c = tolower(c);
}

// Whether the shorter of the two is a prefix of the longer.
bool is_prefix_of(const std::string& x, const std::string& y) {
    const std::size_t n = std::min(x.size(), y.size());
    return x.compare(0, n, y, 0, n) == 0;
}

// The next run of letters after white space; the first character that is not one stays in the stream.
std::string get_alpha_word(std::istream& in) {
    in >> std::ws;
    std::string word;
    while (!in.eof() && std::isalpha(in.peek())) word.push_back(static_cast<char>(in.get()));
    return word;
}

// 1 to 12 for the first month name that agrees with the word over the shorter length.
int parse_month(std::istream& in) {
    static const std::string month_names[] = {"january", "february", "march",     "april",   "may",      "june",
                                              "july",    "august",   "september", "october", "november", "december"};
    std::string word = get_alpha_word(in);
    tolower(word);
    const auto* name = std::find_if(std::begin(month_names), std::end(month_names),
                                    [&](const std::string& m) { return is_prefix_of(word, m); });
    if (name == std::end(month_names)) throw std::runtime_error("oops: bad month name: " + word);
    return static_cast<int>(name - std::begin(month_names)) + 1;
}

// Hands each line that is neither empty nor a comment to `parse`, as a stream whose failed reads throw
// std::ios_base::failure, together with the line itself.
template <class Parse>
void for_each_entry(std::istream& in, Parse parse) {
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        fields.exceptions(std::ios::failbit | std::ios::badbit);
        parse(fields, line);
    }
}

// A leap second list is a few kilobytes; the TZif sources are bounded as every zone file is.
constexpr std::size_t leap_list_limit = 256 * 1024;

using reader = std::vector<leap_second> (*)(const std::string& bytes, const std::string& path);

std::vector<leap_second> read_leapseconds_file(const std::string& bytes, const std::string&) {
    std::istringstream in(bytes);
    return read_leapseconds(in);
}

std::vector<leap_second> read_leap_seconds_list_file(const std::string& bytes, const std::string&) {
    std::istringstream in(bytes);
    return read_leap_seconds_list(in);
}

std::vector<leap_second> read_tzif_leaps(const std::string& bytes, const std::string& path) {
    std::istringstream in(bytes);
    return load_just_leaps(in, path);
}

struct leap_source {
    const char* name;
    std::size_t limit;
    const char* kind;
    reader read;
};

}  // namespace

// "Leap 1972 Jun 30 23:59:60 + S": the second after the named day's end. Only the date is read.
std::vector<leap_second> read_leapseconds(std::istream& in) {
    std::vector<leap_second> leaps;
    for_each_entry(in, [&](std::istream& fields, const std::string& line) {
        std::string word;
        fields >> word;
        tolower(word);
        if (!is_prefix_of(word, "leap")) {
            std::cerr << line << '\n';
            return;
        }
        int y = 0;
        fields >> y;
        const int m = parse_month(fields);
        int d = 0;
        fields >> d;
        const sys_days next_day = sys_days{year{y} / m / d} + days{1};
        leaps.emplace_back(next_day, undocumented{});
    });
    return leaps;
}

// "2287785600 11 # 1 Jul 1972": seconds since 1900 at which the leap second has passed.
std::vector<leap_second> read_leap_seconds_list(std::istream& in) {
    std::vector<leap_second> leaps;
    for_each_entry(in, [&](std::istream& fields, const std::string& line) {
        std::int64_t s = 0;
        fields >> s;
        if (s == ntp_1972) return;
        std::int64_t unix_time = 0;
        if (__builtin_sub_overflow(s, ntp_to_unix, &unix_time))
            throw std::ios_base::failure("leap-seconds.list: the time in \"" + line + "\" is out of range");
        leaps.emplace_back(sys_seconds{seconds{unix_time}}, undocumented{});
    });
    return leaps;
}

std::vector<leap_second> find_read_and_leap_seconds(const std::string& dir, tree_fingerprint* fingerprint) {
    const leap_source sources[] = {
        {"leapseconds", leap_list_limit, "a leap second list", read_leapseconds_file},
        {"leap-seconds.list", leap_list_limit, "a leap second list", read_leap_seconds_list_file},
        {"right/UTC", max_tzif_size, "a zone file", read_tzif_leaps},
        {"UTC", max_tzif_size, "a zone file", read_tzif_leaps}};
    for (const leap_source& source : sources) {
        const std::string path = dir + '/' + source.name;
        // Only the existence decides: a source that is there is used whatever it holds.
        if (const std::optional<data_file> file = read_data_file(path, source.limit, source.kind)) {
            if (fingerprint != nullptr) fingerprint->add(source.name, file->status);
            return source.read(file->bytes, path);
        }
    }
    return {};
}

}  // namespace calx::detail
