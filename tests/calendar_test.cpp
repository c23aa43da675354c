#include "calx/calendar.h"

#include <gtest/gtest.h>

TEST(Calendar, placeholder) { EXPECT_TRUE((calx::year{2024} / 2 / 29).ok()); }
