// The text grammar of the zoneinfo directory's leapseconds file.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "database.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Unrecognised lines are echoed to standard error; a null buffer drops them and keeps the run fast.
    std::cerr.rdbuf(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    try {
        calx::detail::read_leapseconds(in);
    } catch (const std::exception&) {
        // A rejected line is an answer; only a crash, a bad read or a leak is a finding.
    }
    return 0;
}
