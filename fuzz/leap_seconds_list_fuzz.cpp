// The text grammar of the zoneinfo directory's leap-seconds.list file (NTP timestamps).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    try {
        calx::detail::read_leap_seconds_list(in);
    } catch (const std::exception&) {
        // A rejected line is an answer; only a crash, a bad read or a leak is a finding.
    }
    return 0;
}
