#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace leafdock::shell {

// The names Leafdock gives the files it writes before renaming them into place: a fixed prefix,
// exactly kTemporaryRandomDigits lowercase hexadecimal digits, a fixed suffix. A name someone
// typed never has that shape, so a sweep that goes by it removes only what Leafdock left behind.
struct TemporaryPattern {
    std::string prefix;
    std::string suffix;

    [[nodiscard]] std::string name_for(std::uint64_t random) const;
    [[nodiscard]] bool matches(std::string_view name) const;
};

inline constexpr std::size_t kTemporaryRandomDigits = 16;

// The files a rewritten document goes through, beside it: ".leafdock-<digits>.tmp".
TemporaryPattern document_temporaries();

// The files a new version of the executable goes through, beside it: ".<name>.update-<digits>".
TemporaryPattern update_temporaries(std::string_view executable_name);

}  // namespace leafdock::shell
