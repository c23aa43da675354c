// The parsers of time texts. An input "FORMAT\0TEXT" is parsed with that format (and the format also
// formats an instant); an input without a NUL is a text for a few fixed formats and for the RFC 3339 and
// ISO 8601 parsers. Every error message prints and stays short whatever the text, and an RFC 3339 instant
// that parses writes back to a text that parses to it again.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calx/format.h"

namespace {

using std::chrono::milliseconds;

void check(bool ok) {
    if (!ok) std::abort();
}

// A message of one line of printable characters, however strange the text it quotes.
void check_message(const char* what) {
    const std::string_view m(what);
    check(m.size() < 1024);
    for (const char c : m) check(c >= 0x20 && c < 0x7f);
}

template <class T>
void check_result(const calx::parse_result<T>& r) {
    if (!r.ok()) check_message(r.error()->what());
}

const calx::time_zone* berlin() {
    static const calx::time_zone* zone = [] {
        try {
            return calx::locate_zone("Europe/Berlin");
        } catch (const std::exception&) {
            return static_cast<const calx::time_zone*>(nullptr);
        }
    }();
    return zone;
}

void with_format(std::string_view fmt, std::string_view text) {
    try {
        check_result(calx::try_parse<milliseconds>(fmt, text));
        check_result(calx::try_parse(fmt, text, berlin()));
        check_result(calx::try_parse(fmt, text, berlin(), calx::choose::latest));
        check_result(calx::try_parse_local<std::chrono::microseconds>(fmt, text));
    } catch (const calx::format_error& e) {
        check_message(e.what());
    }
    try {
        calx::format(fmt, calx::sys_time<milliseconds>{milliseconds{1711846800123}}, berlin());
    } catch (const calx::format_error& e) {
        check_message(e.what());
    }
}

void rfc3339_round_trip(std::string_view text) {
    const auto r = calx::try_parse_rfc3339<milliseconds>(text);
    check_result(r);
    if (!r.ok()) return;
    const std::string written = calx::format_rfc3339(r.value(), nullptr, 3);
    const auto again = calx::try_parse_rfc3339<milliseconds>(written);
    // An offset can carry an instant into UTC's year 32768, which is no year of a text.
    check(again.ok() ? again.value() == r.value()
                     : std::string_view(again.error()->what()).find("year") != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    if (nul != std::string_view::npos) {
        with_format(input.substr(0, nul), input.substr(nul + 1));
        return 0;
    }
    for (const char* fmt : {"%Y-%m-%dT%H:%M:%S%Ez %Z", "%c", "%G-W%V-%u %r", "%j %C%y %s"}) with_format(fmt, input);
    rfc3339_round_trip(input);
    check_result(calx::try_parse_iso_instant<std::chrono::nanoseconds>(input));
    check_result(calx::try_parse_iso_local(input));
    return 0;
}
