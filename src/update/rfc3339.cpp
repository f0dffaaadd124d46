/*
 * Converts RFC 3339 timestamps to DateTime values and back. Parsing moves one Reader over the text
 * through date, separator, time and offset in that order, and each step checks its ranges before
 * the next one relies on them. A leap second can be judged only once the offset is known, so that
 * is settled last. Formatting is independent of the Reader and writes the shortest fraction that
 * keeps the value.
 */
#include "update/rfc3339.hpp"

#include <array>
#include <cstdio>

namespace leafdock::update {

namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12; another value makes `at` throw.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays.at(static_cast<std::size_t>(month - 1));
}

// A cursor over the text. Its position never passes the end, so the subtraction in digits cannot
// wrap around. A failed read leaves the position where it was, though digits may already have
// changed `value`.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool digits(std::size_t count, int& value) {
        if (text_.size() - position_ < count) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[position_ + i];
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        position_ += count;
        return true;
    }

    bool literal(char expected) { return one_of(expected, expected); }

    bool one_of(char a, char b) {
        if (position_ < text_.size() && (text_[position_] == a || text_[position_] == b)) {
            ++position_;
            return true;
        }
        return false;
    }

    // At the end of the text this gives a null character, which matches none of the expected
    // symbols.
    [[nodiscard]] char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
    [[nodiscard]] bool done() const { return position_ == text_.size(); }

    // Digits beyond the ninth are read and dropped: nanoseconds are the finest unit kept.
    bool fraction(std::uint32_t& nanos) {
        std::uint32_t scale = kNanosPerSecond;
        const std::size_t start = position_;
        nanos = 0;
        while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
            // The scale falls tenfold with each digit: ".25" adds 2 * 100,000,000 and 5 *
            // 10,000,000, which makes 250,000,000. After nine digits it is 1 and later digits add
            // nothing.
            if (scale > 1) {
                scale /= 10;
                nanos += static_cast<std::uint32_t>(text_[position_] - '0') * scale;
            }
            ++position_;
        }
        return position_ > start;
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

Error invalid(std::string_view component) {
    return make_error("the '" + std::string(component) + "' component could not be parsed");
}

Error out_of_range(std::string_view component) {
    return make_error("the '" + std::string(component) + "' component is out of range");
}

// The UTC hour and minute of a local time, and whether the date moved, for the leap-second rule.
bool is_last_minute_of_utc_month(const DateTime& moment) {
    // Subtracting the offset gives UTC. 2017-01-01T05:29:60+05:30 becomes 329 - 330 = -1, which
    // wraps to minute 1439 of 31 December 2016, so the leap second is accepted. Offsets stay below
    // 24 hours, so moving the date by one day at most is enough.
    int minutes = moment.hour * 60 + moment.minute - moment.offset_minutes;
    int year = moment.year;
    int month = moment.month;
    int day = moment.day;
    if (minutes < 0) {
        minutes += 24 * 60;
        if (--day == 0) {
            if (--month == 0) {
                month = 12;
                --year;
            }
            day = days_in_month(year, month);
        }
    } else if (minutes >= 24 * 60) {
        minutes -= 24 * 60;
        if (++day > days_in_month(year, month)) {
            day = 1;
            if (++month == 13) {
                month = 1;
                ++year;
            }
        }
    }
    // Leap seconds are inserted at the end of a UTC month, so 23:59 on its last day is the one
    // minute that may have a second 60.
    return minutes == 23 * 60 + 59 && day == days_in_month(year, month);
}

Result<void> read_date(Reader& reader, DateTime& moment) {
    if (!reader.digits(4, moment.year)) {
        return invalid("year");
    }
    if (!reader.literal('-') || !reader.digits(2, moment.month)) {
        return invalid("month");
    }
    if (moment.month < 1 || moment.month > 12) {
        return out_of_range("month");
    }
    if (!reader.literal('-') || !reader.digits(2, moment.day)) {
        return invalid("day");
    }
    // Needs the year and a month already known to be in range, which is why the day is checked
    // last.
    if (moment.day < 1 || moment.day > days_in_month(moment.year, moment.month)) {
        return out_of_range("day");
    }
    return {};
}

Result<void> read_time(Reader& reader, DateTime& moment) {
    if (!reader.digits(2, moment.hour)) {
        return invalid("hour");
    }
    if (moment.hour > 23) {
        return out_of_range("hour");
    }
    if (!reader.literal(':') || !reader.digits(2, moment.minute)) {
        return invalid("minute");
    }
    if (moment.minute > 59) {
        return out_of_range("minute");
    }
    if (!reader.literal(':') || !reader.digits(2, moment.second)) {
        return invalid("second");
    }
    // 60 passes for now; parse_rfc3339 decides on it when the whole timestamp has been read.
    if (moment.second > 60) {
        return out_of_range("second");
    }
    // The fraction is optional, but a point without a digit after it is an error.
    if (reader.literal('.') && !reader.fraction(moment.nanosecond)) {
        return invalid("subsecond");
    }
    return {};
}

// "Z" or a numeric offset such as "+05:30".
Result<void> read_offset(Reader& reader, DateTime& moment) {
    if (reader.one_of('Z', 'z')) {
        return {};
    }
    // The sign is taken before one_of moves past it.
    const char sign = reader.peek();
    int hours = 0;
    int minutes = 0;
    if (!reader.one_of('+', '-') || !reader.digits(2, hours)) {
        return invalid("offset hour");
    }
    if (hours > 23) {
        return out_of_range("offset hour");
    }
    if (!reader.literal(':') || !reader.digits(2, minutes)) {
        return invalid("offset minute");
    }
    if (minutes > 59) {
        return out_of_range("offset minute");
    }
    // The sign applies to hours and minutes together: "-05:30" gives -330, not -270.
    moment.offset_minutes = (sign == '-' ? -1 : 1) * (hours * 60 + minutes);
    return {};
}

}  // namespace

Result<DateTime> parse_rfc3339(std::string_view text) {
    Reader reader(text);
    DateTime moment;
    LEAFDOCK_TRY_VOID(read_date(reader, moment));
    if (!reader.one_of('T', 't')) {
        return invalid("separator");
    }
    LEAFDOCK_TRY_VOID(read_time(reader, moment));
    LEAFDOCK_TRY_VOID(read_offset(reader, moment));
    if (!reader.done()) {
        return make_error("unexpected trailing characters; the end of input was expected");
    }
    if (moment.second == 60) {
        if (!is_last_minute_of_utc_month(moment)) {
            return out_of_range("second");
        }
        // The leap second is folded into the last nanosecond before it, replacing any fraction
        // that was read. Values from the parser therefore never hold a second of 60.
        moment.second = 59;
        moment.nanosecond = kNanosPerSecond - 1;
    }
    return moment;
}

Result<std::string> format_rfc3339(const DateTime& moment) {
    // These limits keep the year at four digits, the offset hours at two and the fraction at nine,
    // which the layout below depends on.
    if (moment.year < 0 || moment.year > 9999 || moment.offset_minutes <= -24 * 60 ||
        moment.offset_minutes >= 24 * 60 || moment.nanosecond >= kNanosPerSecond) {
        return make_error("Failed to format date");
    }
    std::array<char, 64> buffer{};
    int length = std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d", moment.year, moment.month,
                               moment.day, moment.hour, moment.minute, moment.second);
    std::string text(buffer.data(), static_cast<std::size_t>(length));
    if (moment.nanosecond != 0) {
        length = std::snprintf(buffer.data(), buffer.size(), "%09u", moment.nanosecond);
        std::string digits(buffer.data(), static_cast<std::size_t>(length));
        // The padding to nine digits keeps leading zeros, and only trailing ones are removed:
        // 5,000 ns is "000005000" and becomes "000005". As the value is not zero, a digit always
        // remains.
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    // An offset of zero is written as "Z", so a text read with "+00:00" does not come back letter
    // for letter.
    if (moment.offset_minutes == 0) {
        return text + "Z";
    }
    // The sign is printed separately, so the division has to work on a positive number: -330 gives
    // "-", 5 and 30. Otherwise both parts would carry a minus of their own.
    const int magnitude = moment.offset_minutes < 0 ? -moment.offset_minutes : moment.offset_minutes;
    length = std::snprintf(buffer.data(), buffer.size(), "%c%02d:%02d", moment.offset_minutes < 0 ? '-' : '+',
                           magnitude / 60, magnitude % 60);
    return text + std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace leafdock::update
