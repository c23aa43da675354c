// The leap second record.
#include "internal.h"

namespace calx {

leap_second::leap_second(const sys_seconds& s, detail::undocumented) : date_(s) {}

sys_seconds leap_second::date() const { return date_; }

}  // namespace calx
