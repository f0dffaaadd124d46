#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace leafdock::bridge {

// Members keep the order in which they were written: the page relies on the documented order.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// How a JSON value is named in a type mismatch: "integer `5`", "string \"a\"", "null", "sequence", ...
std::string describe_value(const Json& value);

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);

// Each decoder looks up `key` in `args` and fails with the bridge's invalid-arguments text.
Result<std::string> decode_string(const Json& args, std::string_view command, std::string_view key);
Result<Bytes> decode_bytes(const Json& args, std::string_view command, std::string_view key);
Result<std::int32_t> decode_i32(const Json& args, std::string_view command, std::string_view key);
Result<std::uint32_t> decode_u32(const Json& args, std::string_view command, std::string_view key);

// The arguments of one call together with the operation they were sent to, so that a handler
// names each key once and every failure still names both.
class Args {
public:
    Args(const Json& json, std::string_view operation) : json_(json), operation_(operation) {}

    [[nodiscard]] const Json& json() const { return json_; }
    [[nodiscard]] std::string_view operation() const { return operation_; }

    [[nodiscard]] Result<std::string> string(std::string_view key) const {
        return decode_string(json_, operation_, key);
    }
    [[nodiscard]] Result<Bytes> bytes(std::string_view key) const { return decode_bytes(json_, operation_, key); }
    [[nodiscard]] Result<std::int32_t> i32(std::string_view key) const { return decode_i32(json_, operation_, key); }
    [[nodiscard]] Result<std::uint32_t> u32(std::string_view key) const { return decode_u32(json_, operation_, key); }

    // The failure for a key whose value is of the right type but not acceptable.
    [[nodiscard]] Error invalid(std::string_view key, std::string_view detail) const {
        return make_error(invalid_args_text(key, operation_, detail));
    }

private:
    const Json& json_;
    std::string_view operation_;
};

// Compact JSON text; text that is not valid UTF-8 (a path, say) has its bad bytes replaced by U+FFFD.
std::string to_json_text(const Json& value);

}  // namespace leafdock::bridge
