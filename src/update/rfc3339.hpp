#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace leafdock::update {

// A moment as RFC 3339 writes it: local date and time plus the offset from UTC.
struct DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// A leap second (":60") is accepted only where one can occur, at 23:59 UTC on the last day of a
// month, and is kept as the last nanosecond before the next minute.
Result<DateTime> parse_rfc3339(std::string_view text);

// "Z" for UTC, fractional seconds only when there are some, with trailing zeros dropped.
Result<std::string> format_rfc3339(const DateTime& moment);

}  // namespace leafdock::update
