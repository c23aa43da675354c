// How the tool spells instants, offsets and periods: in text for people and in ISO form for JSON.
#pragma once

#include <string>

#include "calx/tz.h"

namespace calx_tool {

// Text: 2024-03-31 01:00:00Z for a UTC instant, 2024-03-31 03:00:00 for a wall-clock time.
std::string instant_text(calx::sys_seconds tp);
std::string local_text(calx::local_seconds tp);
// +02:00:00, -05:00:00.
std::string offset_text(calx::seconds offset);
// +02:00:00 daylight CEST.
std::string type_text(const calx::sys_info& period);
// from 2024-03-31 01:00:00Z until 2024-10-27 01:00:00Z: +02:00:00 daylight CEST.
std::string period_text(const calx::sys_info& period);

// ISO: 2024-03-31T01:00:00Z and 2024-03-31T03:00:00, which the tool reads back as input.
std::string instant_iso(calx::sys_seconds tp);
std::string local_iso(calx::local_seconds tp);

}  // namespace calx_tool
