/*
 * Carries calls from the page to the dispatcher and brings the results back as scripts. The page's
 * script is filled in from a template with the origin and a key, and a message that does not
 * repeat the key is dropped. The dispatcher gets each call with a context saying which window and
 * what kind of page it came from; its answer and any channel messages become script text that is
 * posted to the main thread.
 */
#include "host/bridge.hpp"

#include <array>
#include <random>

#include "shell/navigation.hpp"

namespace leafdock::bridge {

extern const std::string_view kBridgeScriptTemplate;

namespace {

// The search resumes after the inserted value, so a value that contains the placeholder is not
// expanded again.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

bool keys_equal(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) {
        return false;
    }
    // Compare every byte, so the time taken tells nothing about where a guess went wrong.
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    }
    return difference == 0;
}

}  // namespace

std::string make_invocation_key() {
    std::random_device entropy;
    std::array<std::uint32_t, 8> words{};
    for (auto& word : words) {
        word = entropy();
    }
    static constexpr std::string_view kHex = "0123456789abcdef";
    std::string key;
    for (std::uint32_t word : words) {
        // Takes four bits at a time from the top, so leading zeros stay: 0x0000002A gives
        // "0000002a". Eight words make a key of 64 digits.
        for (int shift = 28; shift >= 0; shift -= 4) {
            key.push_back(kHex[(word >> shift) & 0xFU]);
        }
    }
    return key;
}

std::string init_script(std::string_view key, std::string_view origin) {
    std::string script(kBridgeScriptTemplate);
    replace_all(script, "{{ORIGIN}}", origin);
    replace_all(script, "{{KEY}}", key);
    return script;
}

std::optional<Call> open_call(std::string_view message, std::string_view key) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so fails the next test.
    auto envelope = commands::Json::parse(message, nullptr, false);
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
    // Negative and fractional ids fail the unsigned test; the range test keeps 4294967296 from
    // being cut down to 0.
    if (id == envelope.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX ||
        command == envelope.end() || !command->is_string()) {
        return std::nullopt;
    }
    Call call;
    call.id = id->get<std::uint32_t>();
    call.command = command->get<std::string>();
    auto args = envelope.find("args");
    call.args = args == envelope.end() ? commands::Json::object() : std::move(*args);
    return call;
}

std::string settle_script(std::uint32_t id, const commands::Response& response) {
    return "window.__LEAFDOCK_IPC__.settle(" + std::to_string(id) + "," + (response.ok ? "true" : "false") + "," +
           commands::to_json_text(commands::Json(response.json)) + ")";
}

// The message travels as a JSON string, so its quotes are escaped and the page receives text, not
// a script expression.
std::string channel_script(std::uint32_t channel, std::uint64_t index, std::string_view message_json) {
    return "window.__LEAFDOCK_IPC__.deliver(" + std::to_string(channel) + "," + std::to_string(index) + "," +
           commands::to_json_text(commands::Json(std::string(message_json))) + ")";
}

void Bridge::on_message(std::string_view message, std::string_view page_uri) {
    auto call = open_call(message, key_);
    if (!call || window_ == nullptr) {
        return;  // not ours to answer
    }
    commands::CallContext context;
    context.window_label = window_->label();
    context.page_kind =
        shell::is_same_origin(page_uri, origin_) ? commands::PageKind::local : commands::PageKind::remote;
    // Answers and channel messages may come from worker threads; the page is only touched on the main thread.
    context.channel_sink = [this](std::uint32_t channel, std::uint64_t index, const std::string& message_json) {
        // The script is built on the calling thread, so the task owns its text and does not need
        // message_json later. window_ is tested again inside the task, since the window may have
        // gone in between.
        platform_.post_to_main([this, script = channel_script(channel, index, message_json)] {
            if (window_ != nullptr) {
                window_->evaluate_script(script);
            }
        });
    };
    // id is copied because call is gone once this function returns, while the answer may come
    // later.
    dispatcher_.dispatch(call->command, call->args, context, [this, id = call->id](const commands::Response& response) {
        platform_.post_to_main([this, script = settle_script(id, response)] {
            if (window_ != nullptr) {
                window_->evaluate_script(script);
            }
        });
    });
}

}  // namespace leafdock::bridge
