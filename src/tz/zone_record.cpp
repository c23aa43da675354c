// The zone record: construction, moves, name and order. Loading and queries live in time_zone.cpp.
#include "internal.h"

namespace calx {

// The flag lives on the heap so that the zone can move while the database is built.
time_zone::time_zone(const std::string& name, detail::undocumented)
    : name_(name), adjusted_(std::make_unique<detail::load_flag>()) {}

time_zone::time_zone(time_zone&& other) noexcept = default;

time_zone& time_zone::operator=(time_zone&& other) noexcept = default;

time_zone::~time_zone() = default;

const std::string& time_zone::name() const noexcept { return name_; }

// std::string compares its characters as unsigned bytes, a proper prefix first.
bool operator<(const time_zone& x, const time_zone& y) noexcept { return x.name_ < y.name_; }

}  // namespace calx
