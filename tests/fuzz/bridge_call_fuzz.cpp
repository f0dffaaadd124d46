// Feeds arbitrary page messages to the bridge: the envelope reader, the argument decoders on
// whatever arguments come out of it, and a dispatcher holding only commands that stay in memory.
// The page's real file commands are left out on purpose: they delete and overwrite files.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"
#include "bridge/byte_parcels.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/resource_table.hpp"
#include "fuzz_support.hpp"
#include "host/app_info_service.hpp"
#include "host/config.hpp"
#include "host/permissions.hpp"

namespace {

using leafdock::fuzz::expect;
using leafdock::fuzz::fail;
namespace bridge = leafdock::bridge;
namespace permissions = leafdock::permissions;
using bridge::Bytes;
using bridge::Json;

// The seeds carry the first key; the second only has to differ, so that no message passes both.
constexpr std::string_view kKey = "K";
constexpr std::string_view kOtherKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The decoders put the command's name into their error texts, so the expected texts must be built
// with the same one.
constexpr std::string_view kCommand = "fuzz";

// Names the page's commands and services read, beside whatever members the message brings.
constexpr std::array<std::string_view, 8> kKnownNames{"path", "bytes", "name", "code", "rid", "onEvent", "handler", ""};

// Gives null both for arguments that are no object and for a name that is not there, so the checks
// treat the two alike. The pointer leads into args and is good only as long as args is unchanged.
const Json* member_of(const Json& args, std::string_view name) {
    if (!args.is_object()) {
        return nullptr;
    }
    const auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
}

// The expected text is built with an empty detail and only has to open the message, so the wording
// of the detail is free.
bool is_args_error(const leafdock::Error& error, std::string_view name) {
    return error.message.starts_with(bridge::invalid_args_text(name, kCommand, ""));
}

// Gives the number only if it is stored as an integer and fits the type. 1.0 is refused, as it is
// stored as floating point.
template <typename Int>
std::optional<Int> as_int(const Json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    // Unsigned numbers are compared on their own, because a value above the signed 64-bit maximum
    // would turn negative if read as signed. For a byte, 255 passes and 256 does not.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
            return std::nullopt;
        }
        return static_cast<Int>(number);
    }
    const auto number = value.get<std::int64_t>();
    // What is left is stored as signed. For an unsigned type the lower bound is 0, so -1 is
    // refused and not wrapped round.
    if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
        number > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
        return std::nullopt;
    }
    return static_cast<Int>(number);
}

// Written apart from the product's parser, so that the two can disagree.
std::optional<std::uint32_t> expected_channel_id(std::string_view text) {
    constexpr std::string_view kPrefix = "__CHANNEL__:";
    // The prefix with no digits behind it is no channel.
    if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) {
        return std::nullopt;
    }
    std::uint64_t id = 0;
    for (const char c : text.substr(kPrefix.size())) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Checking after each digit keeps the number below 2^32 before the next multiplication, so
        // a text of any length cannot overflow the 64 bits. "4294967295" is the largest id
        // accepted, and leading zeros do no harm.
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
        if (id > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(id);
}

// Gives only the opening of the description, up to and including the quote mark where there is
// one. The value printed after it is not compared.
std::string_view description_prefix(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean `";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `";
        case Json::value_t::number_float:
            return "floating point `";
        case Json::value_t::string:
            return "string \"";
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

// Runs every decoder on one named member and works out from the JSON value itself whether each
// should accept it. A success must return that value, and a failure must carry the
// invalid-arguments text with this name and command.
void check_decoders(const Json& args, std::string_view name) {
    const Json* member = member_of(args, name);
    if (member != nullptr) {
        expect(bridge::describe_value(*member).starts_with(description_prefix(*member)),
               "describe_value names the type of the value");
    }

    auto text = bridge::decode_string(args, kCommand, name);
    expect(text.ok() == (member != nullptr && member->is_string()), "decode_string accepts exactly strings");
    if (text) {
        expect(*text == member->get_ref<const std::string&>(), "decode_string returns the member's text");
    } else {
        expect(is_args_error(text.error(), name), "decode_string fails with the invalid-arguments text");
    }

    auto bytes = bridge::decode_bytes(args, kCommand, name);
    // An empty array passes, since all_of holds for no elements, and must decode to no bytes. One
    // element out of range, such as 256 or -1, spoils the whole array.
    const bool all_bytes = member != nullptr && member->is_array() &&
                           std::all_of(member->begin(), member->end(),
                                       [](const Json& element) { return as_int<std::uint8_t>(element).has_value(); });
    expect(bytes.ok() == all_bytes, "decode_bytes accepts exactly arrays of integers 0..255");
    if (bytes) {
        expect(bytes->size() == member->size(), "decode_bytes keeps every element");
        for (std::size_t i = 0; i < bytes->size(); ++i) {
            expect((*bytes)[i] == *as_int<std::uint8_t>((*member)[i]), "decode_bytes keeps each value");
        }
    } else {
        expect(is_args_error(bytes.error(), name), "decode_bytes fails with the invalid-arguments text");
    }

    auto signed_number = bridge::decode_i32(args, kCommand, name);
    // No member and a member that does not fit are the same case here: no expected number, so the
    // decoder must fail.
    const auto expected_signed = member != nullptr ? as_int<std::int32_t>(*member) : std::nullopt;
    expect(signed_number.ok() == expected_signed.has_value(), "decode_i32 accepts exactly integers in range");
    if (signed_number) {
        expect(*signed_number == *expected_signed, "decode_i32 returns the member's value");
    } else {
        expect(is_args_error(signed_number.error(), name), "decode_i32 fails with the invalid-arguments text");
    }

    auto unsigned_number = bridge::decode_u32(args, kCommand, name);
    const auto expected_unsigned = member != nullptr ? as_int<std::uint32_t>(*member) : std::nullopt;
    expect(unsigned_number.ok() == expected_unsigned.has_value(), "decode_u32 accepts exactly integers in range");
    if (unsigned_number) {
        expect(*unsigned_number == *expected_unsigned, "decode_u32 returns the member's value");
    } else {
        expect(is_args_error(unsigned_number.error(), name), "decode_u32 fails with the invalid-arguments text");
    }

    // The sink writes down each script as the host would build it. The list is declared before the
    // channel because the sink holds a reference to it and the channel must not outlive it.
    std::vector<std::string> delivered;
    auto channel = bridge::decode_channel(
        args, kCommand, name, [&delivered](std::uint32_t id, std::uint64_t index, const std::string& message) {
            delivered.push_back(bridge::channel_script(id, index, message));
        });
    // A channel arrives as a string, so the string decoded above is used again: "__CHANNEL__:7"
    // must give id 7, and a member that is no string can give no channel.
    const auto expected_id = text ? expected_channel_id(*text) : std::nullopt;
    expect(channel.ok() == expected_id.has_value(), "decode_channel accepts exactly channel texts");
    if (channel) {
        expect((*channel)->id() == *expected_id, "decode_channel reads the channel's id");
        expect(bridge::parse_channel_id(*text) == expected_id, "parse_channel_id agrees with decode_channel");
        (*channel)->send(args);
        // The channel is new, so its first message must have index 0. The arguments themselves
        // serve as the message; of the script only the part before the message is compared.
        expect(delivered.size() == 1 && delivered.front().starts_with("window.__LEAFDOCK_IPC__.deliver(" +
                                                                      std::to_string(*expected_id) + ",0,"),
               "a channel delivers its first message with index 0");
    } else {
        expect(is_args_error(channel.error(), name), "decode_channel fails with the invalid-arguments text");
    }

    // Only success or failure is compared, as the decoded values have been checked above.
    const bridge::Args wrapped(args, kCommand);
    expect(wrapped.string(name).ok() == text.ok() && wrapped.bytes(name).ok() == bytes.ok() &&
               wrapped.i32(name).ok() == signed_number.ok() && wrapped.u32(name).ok() == unsigned_number.ok(),
           "Args decodes as the free decoders do");

    if (member != nullptr) {
        const auto token = bridge::parcel_token(*member);
        // The object must have exactly this one member: {"__bytes__":"t0"} is a reference, but
        // with a second member beside it the object is ordinary data.
        const Json* reference =
            member->is_object() && member->size() == 1 ? member_of(*member, bridge::kParcelMember) : nullptr;
        expect(token.has_value() == (reference != nullptr && reference->is_string()),
               "parcel_token accepts exactly {\"__bytes__\": text}");
        // The token is written as a reference and read again, so that the two functions cannot
        // drift apart in the form they use.
        if (token) {
            expect(bridge::parcel_token(bridge::parcel_reference(*token)) == token,
                   "a parcel reference names its token again");
        }
    }
}

// Every JSON text the host writes must read back, whatever bytes went into it.
Json read_back(const std::string& text, std::string_view what) {
    // With exceptions turned off, a text that is no JSON comes back as a discarded value, which is
    // reported here under the caller's description.
    auto value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        fail(what);
    }
    return value;
}

// Takes the script apart by its fixed head and its closing bracket, so that what lies between can
// be parsed as the third argument. For id 7 and a success the head ends in "settle(7,true,".
void check_settle_script(std::uint32_t id, const bridge::Response& response) {
    const std::string script = bridge::settle_script(id, response);
    const std::string head =
        "window.__LEAFDOCK_IPC__.settle(" + std::to_string(id) + "," + (response.ok ? "true" : "false") + ",";
    expect(script.starts_with(head) && script.ends_with(")"), "settle_script has the settle call's form");
    const Json text = read_back(script.substr(head.size(), script.size() - head.size() - 1),
                                "settle_script's third argument is JSON");
    // The answer is encoded twice: its JSON text is itself written as a JSON string, so an answer
    // of null is handed over as "null" in quotes.
    expect(text.is_string() && text.get_ref<const std::string&>() == response.json,
           "settle_script hands the answer's JSON over as a string");
}

// Answers "check" with null and every other operation as not found, each time once and before the
// call returns, which the answer count in Harness::dispatch depends on.
class OfflineUpdater final : public bridge::Service {
public:
    void call(std::string_view operation, const Json& /*args*/, const bridge::CallContext& /*context*/,
              bridge::Answer answer) override {
        answer(operation == "check" ? leafdock::Result<Json>(Json(nullptr))
                                    : leafdock::Result<Json>(bridge::operation_not_found("updater", operation)));
    }
};

// A dispatcher with services and three commands, made anew for each input, so that nothing parked
// by one input reaches the next and a failure can be repeated from its input alone.
class Harness {
public:
    // Tokens come from a counter in place of anything random, so the first parcel is always "t0"
    // and a stored message can name it. The permission check is the product's own, given the
    // window and the kind of page of each call.
    Harness()
        : parcels_([next = 0]() mutable { return "t" + std::to_string(next++); }),
          dispatcher_([](std::string_view operation, const bridge::CallContext& context) {
              return permissions::allows(operation, context.window_label, context.page_kind);
          }) {
        // A parcel the seeds can name as {"__bytes__":"t0"}.
        static_cast<void>(parcels_.park(Bytes{0x25, 0x50, 0x44, 0x46}));
        auto resources = std::make_shared<bridge::ResourceTable>();
        // One resource is put in so that a message can name one that exists as well as ones that
        // do not.
        resources->add(std::make_shared<int>(1));
        dispatcher_.add_service("resources", std::make_shared<bridge::ResourcesService>(resources));
        // The real updater asks the network on threads of its own; here it answers at once.
        dispatcher_.add_service("updater", std::make_shared<OfflineUpdater>());
        dispatcher_.add_service(
            "app", std::make_shared<leafdock::AppInfoService>(leafdock::config::app_config(), "WebKitGTK (fuzz)"));
        // Returns the arguments untouched, which sends JSON of any shape through the way an answer
        // is encoded.
        dispatcher_.add_command("echo", [](const bridge::Args& args) -> leafdock::Result<Json> { return args.json(); });
        dispatcher_.add_command("greet", [](const bridge::Args& args) -> leafdock::Result<Json> {
            auto name = args.string("name");
            if (!name) {
                return name.error();
            }
            return Json("Hello, " + *name + "!");
        });
        // Reads its arguments as the page's save and overwrite do, and answers bytes as a read does,
        // all in memory.
        dispatcher_.add_command("store", [this](const bridge::Args& args) -> leafdock::Result<Json> {
            auto path = args.string("path");
            if (!path) {
                return path.error();
            }
            Bytes bytes;
            const Json* payload = member_of(args.json(), "bytes");
            // The bytes come either as a reference to a parcel or as an array of numbers. Anything
            // that is no reference, and also a member that is not there, goes to the ordinary
            // decoder, which then words the error.
            if (auto token = payload != nullptr ? bridge::parcel_token(*payload) : std::nullopt) {
                auto parked = parcels_.claim(*token);
                // A token that names no parcel is answered as a failure of the command, like an
                // argument that cannot be decoded.
                if (!parked) {
                    return leafdock::make_error("no parcel " + *token);
                }
                bytes = leafdock::read_all(*parked).value();
            } else {
                auto decoded = args.bytes("bytes");
                if (!decoded) {
                    return decoded.error();
                }
                bytes = std::move(*decoded);
            }
            Json answer = Json::object();
            answer["path"] = *path;
            // The bytes are parked again and only a reference goes into the answer, so the answer
            // stays small however many bytes were stored.
            answer["bytes"] = bridge::parcel_reference(*parcels_.park(std::move(bytes)));
            return answer;
        });
    }

    // Sends one call through the dispatcher as the given window and page, then checks the form of
    // the answer and, where the outcome is known beforehand, its exact text.
    void dispatch(const bridge::Call& call, std::string window_label, bridge::PageKind page_kind) {
        bridge::CallContext context;
        context.window_label = std::move(window_label);
        context.page_kind = page_kind;
        context.channel_sink = [](std::uint32_t, std::uint64_t, const std::string&) {};
        int answers = 0;
        bridge::Response answer;
        // The callback writes to local variables and the count is checked right after the
        // dispatch, so everything registered above has to answer before dispatch returns. A
        // service that answered later from another thread would not fit here.
        dispatcher_.dispatch(call.command, call.args, context, [&](const bridge::Response& response) {
            ++answers;
            answer = response;
        });
        expect(answers == 1, "the dispatcher answers every call exactly once");
        const Json value = read_back(answer.json, "the dispatcher's answer is JSON");
        if (!answer.ok) {
            expect(value.is_string(), "a failure is answered as a JSON string");
        }
        // This covers commands that exist too: "echo" from a remote page must get the same refusal
        // as a name nobody registered.
        if (page_kind == bridge::PageKind::remote) {
            expect(!answer.ok && value == Json(bridge::refusal_text(call.command)),
                   "a page of another origin is refused every command");
        }
        // Service operations are left out below because they are not looked up among these three
        // commands, and remote pages because they are refused first.
        const bool known = call.command == "echo" || call.command == "greet" || call.command == "store";
        if (page_kind == bridge::PageKind::local && !bridge::is_service_operation(call.command) && !known) {
            expect(!answer.ok && value == Json(bridge::not_found_text(call.command)),
                   "an unknown command is answered as not found");
        }
        // The answer that came out of the dispatcher is also wrapped in its script, so long or odd
        // texts from the input are tried there as well.
        check_settle_script(call.id, answer);
    }

private:
    bridge::ByteParcels parcels_;
    bridge::Dispatcher dispatcher_;
};

// What a message that reads as JSON must open as, under `key`.
std::optional<bridge::Call> expected_call(const Json& envelope, std::string_view key) {
    // Gives nothing unless the key matches and both an id and a command of the right type are
    // there, in which case the call must open with just these values.
    if (!envelope.is_object()) {
        return std::nullopt;
    }
    const Json* given_key = member_of(envelope, "key");
    const Json* id = member_of(envelope, "id");
    const Json* command = member_of(envelope, "cmd");
    // The id must be stored as unsigned besides fitting 32 bits. The parser keeps "-0" as a signed
    // number, so it is no id although its value would fit.
    if (given_key == nullptr || !given_key->is_string() || given_key->get_ref<const std::string&>() != key ||
        id == nullptr || !as_int<std::uint32_t>(*id) || !id->is_number_unsigned() || command == nullptr ||
        !command->is_string()) {
        return std::nullopt;
    }
    bridge::Call call;
    call.id = *as_int<std::uint32_t>(*id);
    call.command = command->get<std::string>();
    const Json* args = member_of(envelope, "args");
    // Arguments left out become an empty object, while an explicit null stays null.
    call.args = args == nullptr ? Json::object() : *args;
    return call;
}

bool same_call(const bridge::Call& a, const bridge::Call& b) {
    // A call marked as unreadable never equals an expected one, even if id, command and arguments
    // agree.
    return a.id == b.id && a.command == b.command && a.args == b.args && !a.unreadable && !b.unreadable;
}

// A message that names the key and an id can still be answered, whatever else it lacks.
bool is_keyed(const Json& envelope, std::string_view key) {
    // Asks for less than expected_call: the command may be absent or of the wrong type, because
    // the key and the id are enough to send a failure back.
    const Json* given_key = member_of(envelope, "key");
    const Json* id = member_of(envelope, "id");
    return given_key != nullptr && given_key->is_string() && given_key->get_ref<const std::string&>() == key &&
           id != nullptr && id->is_number_unsigned() && as_int<std::uint32_t>(*id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message = leafdock::fuzz::as_text(data, size);

    // Halves of the input stand in for a guessed key and the real one.
    expect(bridge::keys_equal(message.substr(0, size / 2), message.substr(size / 2)) ==
               (message.substr(0, size / 2) == message.substr(size / 2)),
           "keys_equal is plain equality");

    const auto call = bridge::open_call(message, kKey);
    const auto other = bridge::open_call(message, kOtherKey);
    expect(!call || !other, "no message opens under two different keys");

    // Parsed here independently of open_call. A message that is no JSON leaves nothing to compare
    // with and skips this part; whatever open_call made of it is still looked at below.
    const Json envelope = Json::parse(message, nullptr, false);
    if (!envelope.is_discarded()) {
        // Both results are compared, so an envelope that carries the second key is held to the
        // same rules as one with the first.
        for (const auto& [key, opened] : {std::pair{kKey, &call}, std::pair{kOtherKey, &other}}) {
            const auto expected = expected_call(envelope, key);
            if (expected) {
                expect(opened->has_value() && same_call(**opened, *expected),
                       "a well-formed call with the right key opens with its id, command and arguments");
            } else if (opened->has_value()) {
                // A readable message that is no call is refused, or answered under the id it carries.
                expect((*opened)->unreadable.has_value() && is_keyed(envelope, key) &&
                           (*opened)->id == member_of(envelope, "id")->get<std::uint32_t>(),
                       "only a call with the right key and an id opens");
            }
        }
    }

    Harness harness;
    // At most one of the two holds a call, as checked above, so the body runs once or not at all.
    for (const auto* opened : {&call, &other}) {
        if (!opened->has_value()) {
            continue;
        }
        const bridge::Call& found = **opened;
        // An unreadable call is not dispatched. Its reason is encoded as a failure and wrapped in
        // a script under its id, the form in which other failures are wrapped too.
        if (found.unreadable) {
            expect(!found.unreadable->empty(), "an unreadable call says why");
            check_settle_script(found.id, bridge::Dispatcher::encode(leafdock::make_error(*found.unreadable)));
            continue;
        }
        read_back(bridge::to_json_text(found.args), "the arguments write back as JSON");
        // These names are tried whatever the arguments are. If the arguments are no object, no
        // member is found and every decoder must fail with its proper text.
        for (const std::string_view name : kKnownNames) {
            check_decoders(found.args, name);
        }
        // The members the message brought are tried under their own names, which puts arbitrary
        // names into the error texts as well.
        if (found.args.is_object()) {
            for (const auto& item : found.args.items()) {
                check_decoders(found.args, item.key());
            }
        }
        // Wraps the arguments as a member of their own, so that a top-level array, text or number
        // also reaches the decoders as a value: for [1,2], decode_bytes must give two bytes.
        check_decoders(Json::object({{"value", found.args}}), "value");
        // The same call is sent three times through one Harness, so a later one meets what an
        // earlier one left behind. The remote page must be refused even right after the local page
        // was answered, and the second local call tries the permissions under another window's
        // label.
        harness.dispatch(found, "main", bridge::PageKind::local);
        harness.dispatch(found, "main", bridge::PageKind::remote);
        harness.dispatch(found, "settings", bridge::PageKind::local);
    }
    return 0;
}
