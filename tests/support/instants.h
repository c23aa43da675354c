// Instants and wall-clock times written as text, for tables of cases.
#pragma once

#include <string_view>

#include "calx/calendar.h"

namespace calx::test {

// "year-MM-DD hh:mm:ss", read as UTC; the year may be negative or have five digits.
sys_seconds utc(std::string_view text);
// The same text as a wall-clock time.
local_seconds wall(std::string_view text);

}  // namespace calx::test
