// The leap-second records of a TZif file, read as the leap second sources read right/UTC or UTC. A short
// or malformed file throws; only a crash, a bad read or a leak is a finding.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tzif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    try {
        calx::detail::load_just_leaps(in, "fuzz input");
    } catch (const std::exception&) {
        // A rejected file is an answer; only a crash, a bad read or a leak is a finding.
    }
    return 0;
}
