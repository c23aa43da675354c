// A small streaming JSON writer: the tool's --json output, one document per run. It writes each value
// as it is given, so a long answer is never built whole, and it takes any bytes a zone name may hold.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace calx_tool {

// Writes values in the order they are given; commas and colons are placed for the caller.
// Strings are escaped, and bytes that are not valid UTF-8 become U+FFFD, so any input gives valid JSON.
class json_writer {
public:
    explicit json_writer(std::ostream& os) : os_(os) {}

    json_writer& begin_object();
    json_writer& end_object();
    json_writer& begin_array();
    json_writer& end_array();
    // The name of the next member of the open object.
    json_writer& key(std::string_view name);

    json_writer& string(std::string_view text);
    json_writer& number(std::int64_t n);
    json_writer& boolean(bool b);
    json_writer& null();

private:
    // A container starts or ends: '{' / '[' or '}' / ']'.
    json_writer& open(char bracket);
    json_writer& close(char bracket);
    void before_value();
    void write_string(std::string_view text);

    std::ostream& os_;
    std::vector<bool> not_first_;  // one per open object or array: whether it holds an element yet
    bool after_key_ = false;
};

}  // namespace calx_tool
