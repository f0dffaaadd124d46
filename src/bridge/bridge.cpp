/*
 * Carries calls from the page to the dispatcher and brings answers back as scripts run in the
 * page. A message is first checked against this run's key and opened as a Call, then dispatched
 * with a context that says whether the page is local and where channel messages go. Answers and
 * channel messages are posted to the main thread, where window_ is tested again because the window
 * may have been detached meanwhile. The posted tasks hold this, so the Bridge must outlive them.
 */
#include "bridge/bridge.hpp"

#include <array>
#include <chrono>
#include <random>

#include "bridge/byte_parcels.hpp"
#include "bridge/parcel_route.hpp"
#include "shell/navigation.hpp"
#include "shell/window.hpp"

namespace leafdock::bridge {

// The start-up script's text, with {{NAME}} placeholders that init_script fills in.
extern const std::string_view kBridgeScriptTemplate;

namespace {

// The search resumes behind the inserted value, so a value that contains its own placeholder is
// not expanded again and the loop ends. The placeholder must not be empty, as it would match
// without end.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

}  // namespace

bool keys_equal(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) {
        return false;
    }
    // Compare every byte, so the time taken tells nothing about where a guess went wrong.
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i) {
        // XOR is zero only for equal bytes, and OR keeps any bit that was ever set, so one
        // differing byte anywhere leaves the result nonzero.
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

// Eight 32-bit words give 256 random bits, written as 64 hex digits.
std::string make_invocation_key() {
    std::random_device entropy;
    std::array<std::uint32_t, 8> words{};
    for (auto& word : words) {
        word = entropy();
    }
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string key;
    for (std::uint32_t word : words) {
        // Takes the highest four bits first and keeps leading zeros, so each word gives eight
        // digits: 0x00ab12cd becomes "00ab12cd".
        for (int shift = 28; shift >= 0; shift -= 4) {
            key.push_back(kHex[(word >> shift) & 0xFU]);
        }
    }
    return key;
}

// Values are inserted as they stand, without escaping, and later replacements also scan the text
// inserted by earlier ones. The key goes in last, so nothing is replaced inside it. {{KEY}} does
// not match within {{KEY_HEADER}}, because the closing braces are part of the placeholder.
std::string init_script(std::string_view key, std::string_view origin, std::string_view socket_base) {
    std::string script(kBridgeScriptTemplate);
    replace_all(script, "{{SOCKET}}", socket_base);
    replace_all(script, "{{HANDLER}}", shell::kMessageHandlerName);
    replace_all(script, "{{PARCEL_PATH}}", kParcelPath);
    replace_all(script, "{{PARCEL_MEMBER}}", bridge::kParcelMember);
    replace_all(script, "{{SHARED_MEMBER}}", bridge::kSharedParcelMember);
    // The page gets the host's own limit for unclaimed parcels in milliseconds, so the two cannot
    // drift apart.
    replace_all(script, "{{SHARED_WAIT_MILLIS}}",
                std::to_string(std::chrono::milliseconds(ByteParcels::kUnclaimedLifetime).count()));
    replace_all(script, "{{KEY_HEADER}}", kKeyHeader);
    replace_all(script, "{{ORIGIN}}", origin);
    replace_all(script, "{{KEY}}", key);
    return script;
}

namespace {

// Collects the envelope's top-level "key" and "id" as far as the text can be read. The page's
// script writes them first, so a call whose arguments cannot be parsed can still be answered.
class EnvelopeHead final : public nlohmann::json_sax<bridge::Json> {
public:
    std::optional<std::string> found_key;
    std::optional<std::uint64_t> found_id;
    std::string error;

    // Returning true tells the parser to go on; values that are of no interest are passed over
    // this way.
    bool null() override { return true; }
    bool boolean(bool /*value*/) override { return true; }
    bool number_integer(number_integer_t /*value*/) override { return true; }
    // The parser reports negative and fractional numbers through other callbacks, so such an id
    // leaves found_id empty. A repeated id overwrites the earlier one.
    bool number_unsigned(number_unsigned_t value) override {
        if (depth_ == 1 && member_ == "id") {
            found_id = value;
        }
        return true;
    }
    bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return true; }
    bool string(string_t& value) override {
        if (depth_ == 1 && member_ == "key") {
            found_key = value;
        }
        return true;
    }
    bool binary(binary_t& /*value*/) override { return true; }
    bool start_object(std::size_t /*elements*/) override { return enter(); }
    // Only names in the outermost object are remembered. A "key" or "id" inside the arguments sits
    // at depth 2 or more and is ignored.
    bool key(string_t& name) override {
        if (depth_ == 1) {
            member_ = name;
        }
        return true;
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t /*elements*/) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& failure) override {
        // Keeps the reason for the answer and stops the parser; what was found before the error
        // stays available.
        error = failure.what();
        return false;
    }

private:
    bool enter() {
        ++depth_;
        return true;
    }
    bool leave() {
        --depth_;
        return true;
    }

    // 0 outside any value, 1 directly inside the outermost object or array.
    std::size_t depth_ = 0;
    std::string member_;
};

// nlohmann's texts start with "[json.exception.parse_error.101] "; the page needs only the reason.
std::string without_exception_tag(const std::string& text) {
    const auto tag_end = text.find("] ");
    return text.starts_with("[json.exception.") && tag_end != std::string::npos ? text.substr(tag_end + 2) : text;
}

std::optional<Call> answer_unreadable(std::string_view message, std::string_view key) {
    EnvelopeHead head;
    // The result is ignored, since this text has already failed to parse once; what counts is what
    // head gathered before the error. A message cut off inside its arguments still yields its key
    // and id when they come first.
    bridge::Json::sax_parse(message, &head);
    // Without the right key the message gets no answer at all, not even an error.
    if (!head.found_key || !keys_equal(*head.found_key, key) || !head.found_id || *head.found_id > UINT32_MAX) {
        return std::nullopt;
    }
    Call call;
    call.id = static_cast<std::uint32_t>(*head.found_id);
    call.unreadable = "The call could not be read: " + without_exception_tag(head.error);
    return call;
}

}  // namespace

std::optional<Call> open_call(std::string_view message, std::string_view key) {
    // With false, a syntax error gives a discarded value instead of an exception.
    auto envelope = bridge::Json::parse(message, nullptr, false);
    if (envelope.is_discarded()) {
        return answer_unreadable(message, key);
    }
    if (!envelope.is_object()) {
        return std::nullopt;
    }
    auto given_key = envelope.find("key");
    if (given_key == envelope.end() || !given_key->is_string() ||
        !keys_equal(given_key->get_ref<const std::string&>(), key)) {
        return std::nullopt;
    }
    auto id = envelope.find("id");
    auto command = envelope.find("cmd");
    // An id above 32 bits is refused, not cut down: 4294967296 would become 0 and settle some
    // other call.
    if (id == envelope.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX ||
        command == envelope.end() || !command->is_string()) {
        return std::nullopt;
    }
    Call call;
    call.id = id->get<std::uint32_t>();
    call.command = command->get<std::string>();
    auto args = envelope.find("args");
    // A call without args gets an empty object, so a decoder reports the missing key by name.
    call.args = args == envelope.end() ? bridge::Json::object() : std::move(*args);
    return call;
}

// The result's JSON text is itself encoded as a string, so its quotes and line breaks cannot end
// the script's literal. For id 7 and {"a":1} this gives settle(7,true,"{\"a\":1}").
std::string settle_script(std::uint32_t id, const bridge::Response& response) {
    return "window.__LEAFDOCK_IPC__.settle(" + std::to_string(id) + "," + (response.ok ? "true" : "false") + "," +
           bridge::to_json_text(bridge::Json(response.json)) + ")";
}

// The message is encoded as a string in the same way as in settle_script, so the page receives
// JSON text and not an object.
std::string channel_script(std::uint32_t channel, std::uint64_t index, std::string_view message_json) {
    return "window.__LEAFDOCK_IPC__.deliver(" + std::to_string(channel) + "," + std::to_string(index) + "," +
           bridge::to_json_text(bridge::Json(std::string(message_json))) + ")";
}

// Runs on the main thread, inside the task that settles the call. The cheap text search spares
// most results a parse; as the member's name may also occur inside other data, parcel_token then
// checks the exact shape.
bridge::Response Bridge::hand_over(const bridge::Response& response) {
    // Only a result that is one parcel reference can go as a shared buffer; most results are not.
    if (parcels_ == nullptr || !response.ok || !window_->shares_buffers() ||
        response.json.find(bridge::kParcelMember) == std::string::npos) {
        return response;
    }
    auto token = bridge::parcel_token(bridge::Json::parse(response.json, nullptr, false));
    // Claiming takes the parcel out of the store, so its token is spent from here on. A parcel
    // already claimed or dropped gives null, and the response goes out as it was.
    std::unique_ptr<ByteSource> bytes = token ? parcels_->claim(*token) : nullptr;
    if (bytes == nullptr) {
        return response;
    }
    const std::string reference = bridge::to_json_text(bridge::shared_parcel_reference(*token));
    // An error settles the call as failed, and true means the page has the buffer. With false the
    // bytes are parked again under a new token, as the old one no longer leads to them.
    Result<bool> shared = window_->post_shared_bytes(*bytes, reference);
    if (!shared) {
        return bridge::Dispatcher::encode(std::move(shared).error());
    }
    if (*shared) {
        return bridge::Response{true, reference};
    }
    // The web view could not make the buffer: the page fetches the bytes over the scheme instead.
    return bridge::Dispatcher::encode(bridge::bytes_for_page(std::move(bytes), parcels_));
}

void Bridge::on_message(std::string_view message, std::string_view page_uri) {
    auto call = open_call(message, key_);
    if (!call || window_ == nullptr) {
        return;  // not ours to answer
    }
    bridge::CallContext context;
    context.window_label = window_->label();
    // Judged anew for every message, from the page that sent it.
    context.page_kind = shell::is_same_origin(page_uri, origin_) ? bridge::PageKind::local : bridge::PageKind::remote;
    // Answers and channel messages may come from worker threads; the page is only touched on the main thread.
    context.channel_sink = [this](std::uint32_t channel, std::uint64_t index, const std::string& message_json) {
        // The script is built before posting, so the task owns its text and does not depend on
        // message_json still existing.
        platform_.post_to_main([this, script = channel_script(channel, index, message_json)] {
            if (window_ != nullptr) {
                window_->evaluate_script(script);
            }
        });
    };
    // The id is copied because the call is local to this method and an answer may come after it
    // has returned. hand_over waits for the posted task, as it uses the window.
    auto answer = [this, id = call->id](bridge::Response response) {
        platform_.post_to_main([this, id, response = std::move(response)] {
            if (window_ != nullptr) {
                window_->evaluate_script(settle_script(id, hand_over(response)));
            }
        });
    };
    // Such a call has no command to run, so it skips the dispatcher but settles along the same
    // path as any other.
    if (call->unreadable) {
        answer(bridge::Dispatcher::encode(make_error(*call->unreadable)));
        return;
    }
    dispatcher_.dispatch(call->command, call->args, context, answer);
}

}  // namespace leafdock::bridge
