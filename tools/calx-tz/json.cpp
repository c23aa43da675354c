/*
 * Writes JSON straight to the stream, remembering only the open containers and whether a key was
 * just written. Values, keys and opening brackets first pass through before_value, which places
 * the comma they need; keys and strings then share one escaping routine. Pairing keys with values
 * and brackets with each other is up to the caller.
 */
#include "json.h"

#include <cstdio>

#include "printable.h"

namespace calx_tool {

// A value after a key takes no comma, and clearing the flag lets the next key take one: key a,
// number 1, key b gives {"a":1,"b": in an object. Outside all containers there is no entry to mark
// and no comma to write.
void json_writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!not_first_.empty()) {
        if (not_first_.back()) os_ << ',';
        not_first_.back() = true;
    }
}

void json_writer::write_string(std::string_view text) {
    os_ << '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A length of 0 means that no valid sequence starts here. Only this one byte is
            // replaced, so a valid character right after it is still kept.
            const std::size_t n = utf8_length(text, i);
            if (n == 0) {
                os_ << "\\ufffd";
                ++i;
            } else {
                os_ << text.substr(i, n);
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                os_ << "\\\"";
                break;
            case '\\':
                os_ << "\\\\";
                break;
            case '\n':
                os_ << "\\n";
                break;
            case '\t':
                os_ << "\\t";
                break;
            case '\r':
                os_ << "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    os_ << escaped;
                } else {
                    os_ << static_cast<char>(c);
                }
        }
        ++i;
    }
    os_ << '"';
}

json_writer& json_writer::open(char bracket) {
    before_value();
    os_ << bracket;
    // Pushed only after before_value has run, which has to mark the new element in the enclosing
    // container and not in this one.
    not_first_.push_back(false);
    return *this;
}

json_writer& json_writer::close(char bracket) {
    not_first_.pop_back();
    os_ << bracket;
    // The outermost bracket has closed, so the document is complete and ends its line.
    if (not_first_.empty()) os_ << '\n';
    return *this;
}

json_writer& json_writer::begin_object() { return open('{'); }
json_writer& json_writer::end_object() { return close('}'); }
json_writer& json_writer::begin_array() { return open('['); }
json_writer& json_writer::end_array() { return close(']'); }

json_writer& json_writer::key(std::string_view name) {
    before_value();
    write_string(name);
    os_ << ':';
    after_key_ = true;
    return *this;
}

json_writer& json_writer::string(std::string_view text) {
    before_value();
    write_string(text);
    return *this;
}

json_writer& json_writer::number(std::int64_t n) {
    before_value();
    os_ << n;
    return *this;
}

json_writer& json_writer::boolean(bool b) {
    before_value();
    os_ << (b ? "true" : "false");
    return *this;
}

json_writer& json_writer::null() {
    before_value();
    os_ << "null";
    return *this;
}

}  // namespace calx_tool
