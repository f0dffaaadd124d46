/*
 * Parses version text into a Version, writes it back, and orders two versions to decide whether
 * one may replace the other. Parsing cuts off the build metadata, then the pre-release, and hands
 * what is left to the strict number rules, so a Version that comes out of it already satisfies the
 * rules the comparisons rely on. Ordering goes from the three numbers to the pre-release list and,
 * for update decisions only, on to the build list. Nothing here keeps state between calls.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace leafdock::update {

namespace {

// Empty text is not a number, which is how "1..3" fails in parse_number although it splits into
// three parts. Only ASCII digits count, whatever the locale.
bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

Result<std::uint64_t> parse_number(std::string_view text, std::string_view part) {
    if (!is_digits(text)) {
        return make_error("unexpected character in " + std::string(part) + " version number");
    }
    // A lone "0" passes, while "01" is refused, so each accepted number has exactly one spelling.
    if (text.size() > 1 && text.front() == '0') {
        return make_error("invalid leading zero in " + std::string(part) + " version number");
    }
    std::uint64_t value = 0;
    // With the digits already checked, what remains to fail is the range: 18446744073709551615 is
    // accepted and 18446744073709551616 is reported as too large.
    auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size()) {
        return make_error("value of " + std::string(part) + " version number exceeds u64::MAX");
    }
    return value;
}

// Empty parts are kept, so "a..b" gives three and "" gives one empty part; the callers turn these
// into errors. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) {
            return parts;
        }
        start = dot + 1;
    }
}

// Since split_dots returns at least one part, empty text ends in the empty-segment error and not
// in an empty list. A successful result therefore holds one identifier or more.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool is_pre_release) {
    std::vector<std::string> identifiers;
    for (std::string_view identifier : split_dots(text)) {
        const char* what = is_pre_release ? "pre-release" : "build metadata";
        if (identifier.empty()) {
            return make_error(std::string("empty identifier segment in ") + what);
        }
        if (!std::all_of(identifier.begin(), identifier.end(), is_identifier_char)) {
            return make_error(std::string("unexpected character in ") + what);
        }
        // Build metadata keeps leading zeros: they order it (see compare_build).
        if (is_pre_release && identifier.size() > 1 && identifier.front() == '0' && is_digits(identifier)) {
            // Only all-digit identifiers fall under this rule: "01" fails, while "0" and "0a"
            // pass.
            return make_error("invalid leading zero in pre-release identifier");
        }
        // Copied into a string of its own, so the Version stays valid after the parsed text is
        // gone.
        identifiers.emplace_back(identifier);
    }
    return identifiers;
}

int sign(int value) { return (value > 0) - (value < 0); }

// Two comparisons instead of a subtraction, because the difference of unsigned 64-bit values wraps
// around and does not fit an int.
int compare_numbers(std::uint64_t a, std::uint64_t b) { return (a > b) - (a < b); }

// Digit strings without leading zeros compare by length first, which avoids overflow on long ones.
int compare_digit_strings(std::string_view a, std::string_view b) {
    auto trim = [](std::string_view text) {
        auto first = text.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view() : text.substr(first);
    };
    std::string_view ta = trim(a);
    std::string_view tb = trim(b);
    if (ta.size() != tb.size()) {
        return ta.size() < tb.size() ? -1 : 1;
    }
    // At equal length, character order is numeric order. Zero in any spelling trims to empty text,
    // so "0" and "00" are equal here.
    return sign(ta.compare(tb));
}

// The first differing identifier decides. With more_zeros_is_greater, numbers of equal value are
// told apart by their length, so "01" ranks above "1"; pre-releases pass false, as their parser
// refuses such spellings.
int compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                             bool more_zeros_is_greater) {
    const std::size_t shared = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const bool a_numeric = is_digits(a[i]);
        const bool b_numeric = is_digits(b[i]);
        int order = 0;
        if (a_numeric && b_numeric) {
            order = compare_digit_strings(a[i], b[i]);
            if (order == 0 && more_zeros_is_greater) {
                order = a[i].size() < b[i].size() ? -1 : (a[i].size() > b[i].size() ? 1 : 0);
            }
        } else if (a_numeric != b_numeric) {
            // A numeric identifier ranks below one with letters or hyphens, so "1.0.0-9" comes
            // before "1.0.0-alpha".
            order = a_numeric ? -1 : 1;
        } else {
            order = sign(a[i].compare(b[i]));
        }
        if (order != 0) {
            return order;
        }
    }
    // When the shared part is equal the longer list wins: "alpha" comes before "alpha.1", and an
    // empty build list before a filled one.
    return compare_numbers(a.size(), b.size());
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
    if (text.empty()) {
        return make_error("empty string, expected a semver version");
    }
    std::string_view build_text;
    bool has_build = false;
    // The plus sign must be cut first, because build metadata may itself contain hyphens:
    // "1.0.0+a-b" has no pre-release. has_build records that the sign was there, so "1.0.0+" fails
    // instead of passing as "1.0.0".
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        build_text = text.substr(plus + 1);
        text = text.substr(0, plus);
        has_build = true;
    }
    std::string_view pre_text;
    bool has_pre = false;
    // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has
    // the single pre-release identifier "a-b".
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre_text = text.substr(dash + 1);
        text = text.substr(0, dash);
        has_pre = true;
    }
    auto numbers = split_dots(text);
    if (numbers.size() != 3) {
        return make_error(numbers.size() < 3 ? "unexpected end of input while parsing version number"
                                             : "unexpected character '.' after patch version number");
    }
    Version version;
    static constexpr std::string_view kParts[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto number = parse_number(numbers[i], kParts[i]);
        if (!number) {
            return number.error();
        }
        *fields[i] = *number;
    }
    if (has_pre) {
        auto identifiers = parse_identifiers(pre_text, true);
        if (!identifiers) {
            return identifiers.error();
        }
        version.pre_release = std::move(*identifiers);
    }
    if (has_build) {
        auto identifiers = parse_identifiers(build_text, false);
        if (!identifiers) {
            return identifiers.error();
        }
        version.build = std::move(*identifiers);
    }
    return version;
}

// Text that is empty or holds nothing but "v" becomes empty and gets the empty-string error of
// parse_version.
Result<Version> parse_manifest_version(std::string_view text) {
    auto first = text.find_first_not_of('v');
    return parse_version(first == std::string_view::npos ? std::string_view() : text.substr(first));
}

std::string version_text(const Version& version) {
    std::string text =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    auto append = [&text](char lead, const std::vector<std::string>& identifiers) {
        for (std::size_t i = 0; i < identifiers.size(); ++i) {
            // The lead character is written together with the first identifier, so an empty list
            // adds nothing and "1.2.0" gets no stray sign.
            text += i == 0 ? lead : '.';
            text += identifiers[i];
        }
    };
    append('-', version.pre_release);
    append('+', version.build);
    return text;
}

int compare_precedence(const Version& a, const Version& b) {
    if (int order = compare_numbers(a.major, b.major); order != 0) {
        return order;
    }
    if (int order = compare_numbers(a.minor, b.minor); order != 0) {
        return order;
    }
    if (int order = compare_numbers(a.patch, b.patch); order != 0) {
        return order;
    }
    // A release outranks its own pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // Two releases give 0, a release against a pre-release gives 1, and the reverse gives -1.
        // The list comparison below would rank an empty list lowest, so it must not see this case.
        return static_cast<int>(a.pre_release.empty()) - static_cast<int>(b.pre_release.empty());
    }
    return compare_identifier_lists(a.pre_release, b.pre_release, false);
}

int compare_versions(const Version& a, const Version& b) {
    if (int order = compare_precedence(a, b); order != 0) {
        return order;
    }
    return compare_identifier_lists(a.build, b.build, true);
}

bool is_update(const Version& current, const Version& offered, bool allow_downgrades) {
    if (allow_downgrades) {
        // Any difference counts here, build metadata included, so an older version is offered too;
        // only an identical one is not.
        return offered != current;
    }
    return compare_versions(offered, current) > 0;
}

}  // namespace leafdock::update
