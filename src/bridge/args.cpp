/*
 * Turns the JSON arguments of a page's call into C++ values, or into an error that names the key
 * and the command. The public decoders share one path: find the member, check its JSON type, then
 * its range where there is one, and return the first failure. Nothing is coerced, so a numeric
 * string or a float never passes as an integer. The error texts are built from describe_value and
 * invalid_args_text, which keeps their form the same for every decoder.
 */
#include "bridge/args.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace leafdock::bridge {

namespace {

// The pointer refers into args, so it is valid only while args lives unchanged. Arguments that are
// not an object give null as if the key were missing, whereas a member set to null is found and
// later fails as a type mismatch.
const Json* find_member(const Json& args, std::string_view key) {
    if (!args.is_object()) {
        return nullptr;
    }
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

Error missing_key(std::string_view command, std::string_view key) {
    return make_error(invalid_args_text(
        key, command, "command " + std::string(command) + " missing required key " + std::string(key)));
}

Error type_mismatch(std::string_view command, std::string_view key, const Json& found, std::string_view expected) {
    return make_error(invalid_args_text(
        key, command, "invalid type: " + describe_value(found) + ", expected " + std::string(expected)));
}

Error out_of_range(std::string_view command, std::string_view key, const Json& found, std::string_view expected) {
    return make_error(invalid_args_text(
        key, command, "invalid value: " + describe_value(found) + ", expected " + std::string(expected)));
}

// Integers arrive as signed, unsigned or (when written with a fraction or exponent) as doubles;
// a double that holds a whole number still counts as a float, as the page wrote it that way.
template <typename Int>
bool fits(const Json& value) {
    // Unsigned values are compared as unsigned: 18446744073709551615 read as int64 would become -1
    // and pass as an i32. The caller must have ruled out floats first, as get would cut 5.7 down
    // to 5.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
    }
    // Both limits of the types used here (u8, i32, u32) are exact in int64. A signed -1 is
    // therefore refused for u32, whose minimum is 0.
    auto v = value.get<std::int64_t>();
    return v >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
           v <= static_cast<std::int64_t>(std::numeric_limits<Int>::max());
}

template <typename Int>
Result<Int> decode_integer(const Json& args, std::string_view command, std::string_view key,
                           std::string_view expected) {
    const Json* value = find_member(args, key);
    if (value == nullptr) {
        return missing_key(command, key);
    }
    // True for signed and unsigned integers but not for 5.0, which is refused with "invalid type:
    // floating point `5.0`, expected u32".
    if (!value->is_number_integer()) {
        return type_mismatch(command, key, *value, expected);
    }
    if (!fits<Int>(*value)) {
        return out_of_range(command, key, *value, expected);
    }
    // Lossless, because fits has already confined the value to the range of Int.
    return static_cast<Int>(value->get<std::int64_t>());
}

// Whole numbers keep a ".0" so that the text shows a float: 3.0 gives "3.0", not "3". The bound of
// 1e16 keeps the cast within int64; other values get the shortest text that reads back the same,
// such as "2.5" or "1e+16", which 32 characters always hold.
std::string format_float(double number) {
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e16) {
        return std::to_string(static_cast<std::int64_t>(number)) + ".0";
    }
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    return ec == std::errc{} ? std::string(buffer.data(), end) : std::string("NaN");
}

}  // namespace

std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + format_float(value.get<double>()) + "`";
        case Json::value_t::string:
            // Dumping as JSON adds the quotes and escapes line breaks, so the error stays on one
            // line.
            return "string " + to_json_text(value);
        case Json::value_t::array:
        case Json::value_t::binary:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::discarded:
            break;
    }
    return "unknown value";
}

// For key "path" and command "open" with the detail "bad", the text is "invalid args `path` for
// command `open`: bad".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(detail);
    return text;
}

Result<std::string> decode_string(const Json& args, std::string_view command, std::string_view key) {
    const Json* value = find_member(args, key);
    if (value == nullptr) {
        return missing_key(command, key);
    }
    if (!value->is_string()) {
        return type_mismatch(command, key, *value, "a string");
    }
    return value->get<std::string>();
}

// All or nothing: the first element that is not an integer from 0 to 255 ends the decoding.
// [1,256] fails with "invalid value: integer `256`, expected u8", under the array's key and
// without the element's position. An empty array gives empty bytes.
Result<Bytes> decode_bytes(const Json& args, std::string_view command, std::string_view key) {
    const Json* value = find_member(args, key);
    if (value == nullptr) {
        return missing_key(command, key);
    }
    if (!value->is_array()) {
        return type_mismatch(command, key, *value, "a sequence");
    }
    Bytes bytes;
    bytes.reserve(value->size());
    for (const Json& element : *value) {
        if (!element.is_number_integer()) {
            return type_mismatch(command, key, element, "u8");
        }
        if (!fits<std::uint8_t>(element)) {
            return out_of_range(command, key, element, "u8");
        }
        bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    return bytes;
}

Result<std::int32_t> decode_i32(const Json& args, std::string_view command, std::string_view key) {
    return decode_integer<std::int32_t>(args, command, key, "i32");
}

Result<std::uint32_t> decode_u32(const Json& args, std::string_view command, std::string_view key) {
    return decode_integer<std::uint32_t>(args, command, key, "u32");
}

// The -1 asks for a single line without indentation, and false leaves non-ASCII characters
// unescaped. Without the replace handler, dump would throw on invalid UTF-8.
std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace leafdock::bridge
