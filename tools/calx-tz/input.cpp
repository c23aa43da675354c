#include "input.h"

#include <chrono>
#include <string>

#include "calx/format.h"

namespace calx_tool {
namespace {

// "<what> "<text>" at character N: <problem>", N counted in `text` from its character `first`.
[[noreturn]] void malformed(std::string_view what, std::string_view text, const calx::parse_error& e,
                            std::size_t first = 1) {
    std::string message = std::string(what) + " \"" + std::string(text) + "\"";
    if (e.position() >= first) message += " at character " + std::to_string(e.position() - first + 1);
    throw usage_error(message + ": " + std::string(e.problem()));
}

[[noreturn]] void outside_the_years(std::string_view text) {
    throw usage_error("instant \"" + std::string(text) + "\" lies outside the years -32767 to 32767");
}

sys_micros checked_instant(std::string_view text, sys_micros instant) {
    if (!readable(std::chrono::floor<calx::seconds>(instant).time_since_epoch())) outside_the_years(text);
    return instant;
}

// A time of day alone: hh:mm and no date, or a single-digit hour, which it is meant to be.
bool time_of_day_alone(std::string_view text) {
    const std::size_t first_other = text.find_first_not_of("0123456789");
    return first_other != std::string_view::npos && text[first_other] == ':';
}

given_time given(const calx::parse_result<local_micros>& parsed, std::string_view text, bool dated) {
    const bool z = !text.empty() && (text.back() == 'Z' || text.back() == 'z');
    return {parsed.value(), parsed.offset(), parsed.offset() && z, dated};
}

}  // namespace

std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

calx::sys_seconds now() { return std::chrono::floor<calx::seconds>(std::chrono::system_clock::now()); }

given_time parse_convert_time(std::string_view text) {
    if (text == "now" || text.starts_with('@')) {
        const sys_micros instant = parse_instant(text);
        return {local_micros{instant.time_since_epoch()}, calx::seconds{0}, true, true};
    }
    if (!time_of_day_alone(text)) {
        const auto parsed = calx::try_parse_iso_local<std::chrono::microseconds>(text);
        if (!parsed) malformed("malformed time", text, *parsed.error());
        return given(parsed, text, true);
    }
    // The library reads a time of day only after a date: any date does, and counts from it.
    constexpr std::string_view epoch_day = "1970-01-01T";
    const auto parsed =
        calx::try_parse_iso_local<std::chrono::microseconds>(std::string(epoch_day) + std::string(text));
    if (!parsed) malformed("malformed time", text, *parsed.error(), epoch_day.size() + 1);
    return given(parsed, text, false);
}

sys_micros instant_of(const given_time& t, std::string_view text) {
    return checked_instant(text, sys_micros{t.wall.time_since_epoch() - *t.offset});
}

sys_micros parse_instant(std::string_view text) {
    if (text == "now") return now();
    const auto parsed = calx::try_parse_iso_instant<std::chrono::microseconds>(text);
    // The library's years are the tool's; only a count of seconds may name an instant beyond them, and
    // one too large for a count of microseconds is a failure of the text as a whole.
    if (!parsed && parsed.error()->position() == 0 && text.starts_with('@')) outside_the_years(text);
    if (!parsed) malformed("malformed instant", text, *parsed.error());
    return checked_instant(text, parsed.value());
}

calx::local_seconds parse_local(std::string_view text) {
    const auto parsed = calx::try_parse_iso_local(text);
    if (!parsed) malformed("malformed time", text, *parsed.error());
    if (parsed.offset()) {
        throw usage_error("local time \"" + std::string(text) + "\" must not carry Z or an offset");
    }
    return parsed.value();
}

}  // namespace calx_tool
