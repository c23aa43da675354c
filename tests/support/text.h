// Values as text, for comparing answers in tables and naming them in failures.
#pragma once

#include <sstream>
#include <string>

#include "calx/tz.h"

namespace calx::test {

// What the value's stream output writes.
template <class T>
std::string text_of(const T& value) {
    std::ostringstream os;
    os << value;
    return os.str();
}

// "[2024-03-31 01:00:00, 2024-10-27 01:00:00) 7200 CEST dst".
std::string describe(const sys_info& i);
// "unique <period>", or "nonexistent <period> | <period>" and "ambiguous <period> | <period>"; a unique
// answer whose second period is not all zero shows it too.
std::string describe(const local_info& i);

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace calx::test
