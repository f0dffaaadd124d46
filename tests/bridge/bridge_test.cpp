/*
 * Exercises the bridge between the page and the native commands without a real web view. The first
 * tests call its free functions: making a key, opening an incoming message, and writing the
 * scripts that carry answers back. The last one wires a whole Bridge to a fake platform and a
 * recording window, sends a message in, and looks at what came out: a script, a shared buffer, or
 * a parcel left for the page to fetch.
 */
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bridge/byte_parcels.hpp"
#include "shell/scripted_dialogs.hpp"

namespace leafdock::bridge {
namespace {

// 64 hex digits, the same length as the keys make_invocation_key returns.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(Bridge, KeysAreFreshAndLong) {
    auto first = make_invocation_key();
    EXPECT_EQ(first.size(), 64U);
    EXPECT_NE(first, make_invocation_key());
}

TEST(Bridge, OpensOnlyWellFormedCallsWithTheKey) {
    const std::string key(kKey);
    // These messages carry no usable key, so open_call gives nothing back. "0123" is the beginning
    // of the real key, which a comparison over the shorter length would accept.
    const char* dropped[] = {
        "",
        "not json",
        "[]",
        R"({"id":1,"cmd":"greet","args":{}})",
        R"({"key":"wrong","id":1,"cmd":"greet","args":{}})",
        R"({"key":"0123","id":1,"cmd":"greet"})",
        R"({"key":1,"id":1,"cmd":"greet"})",
    };
    for (const char* message : dropped) {
        EXPECT_FALSE(open_call(message, key).has_value()) << message;
    }
    // Puts the right key in front, so the three refusals that follow are due to the rest of the
    // message: a negative id, a command that is not a string, and no id.
    auto with_key = [&](const std::string& rest) { return R"({"key":")" + key + "\"," + rest + "}"; };
    EXPECT_FALSE(open_call(with_key(R"("id":-1,"cmd":"greet")"), key));
    EXPECT_FALSE(open_call(with_key(R"("id":1,"cmd":5)"), key));
    EXPECT_FALSE(open_call(with_key(R"("cmd":"greet")"), key));

    auto call = open_call(with_key(R"("id":7,"cmd":"greet","args":{"name":"x"})"), key);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 7U);
    EXPECT_EQ(call->command, "greet");
    EXPECT_EQ(call->args, bridge::Json::parse(R"({"name":"x"})"));

    // Without "args" the call still gets an object, so a command can look up its keys as usual.
    auto bare = open_call(with_key(R"("id":8,"cmd":"select_pdf_folder")"), key);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->args.is_object());
}

// The page waits for an answer under its id, so a broken message still yields a call if the key
// and id were read before the fault. These messages therefore put both first; the last one simply
// breaks off after the id.
TEST(Bridge, AKeyedCallThatCannotBeParsedIsAnsweredNotDropped) {
    const std::string key(kKey);
    // JSON.stringify writes a lone surrogate as an escape that no strict parser takes.
    for (const std::string& message : {
             R"({"key":")" + key + R"(","id":9,"cmd":"greet","args":{"name":"\udfff"}})",
             R"({"key":")" + key + R"(","id":9,"cmd":"greet","args":{"name":"\ud800x"}})",
             R"({"key":")" + key + R"(","id":9,)",
         }) {
        auto answered = open_call(message, key);
        // Both levels are checked before use: that there is a call at all, and that it carries the
        // text saying why it could not be read.
        ASSERT_TRUE(answered && answered->unreadable) << message;
        EXPECT_EQ(answered->id, 9U);
        EXPECT_TRUE(answered->unreadable->starts_with("The call could not be read: ")) << *answered->unreadable;
        // The JSON library starts its messages with its own exception name, which must not reach
        // the page.
        EXPECT_EQ(answered->unreadable->find("json.exception"), std::string::npos) << *answered->unreadable;
    }
    EXPECT_NE(open_call(R"({"key":")" + key + R"(","id":9,"args":"\udfff"})", key)->unreadable->find("surrogate"),
              std::string::npos);

    // Without the key, or without an id read before the fault, there is nobody to answer.
    for (const std::string& message : {
             // In turn: a wrong key; an id that comes after the fault; an id beyond 32 bits; key
             // and id both nested inside args; and a key nested in another member with the id
             // outside. A key counts at the top level alone, so data inside a call cannot stand in
             // for it.
             std::string(R"({"key":"wrong","id":9,"args":{"name":"\udfff"}})"),
             R"({"key":")" + key + R"(","args":{"name":"\udfff"},"id":9})",
             R"({"key":")" + key + R"(","id":99999999999,"args":"\udfff"})",
             R"({"args":{"key":")" + key + R"(","id":9},"x":"\udfff"})",
             R"({"x":{"key":")" + key + R"("},"id":9,"args":"\udfff"})",
         }) {
        EXPECT_FALSE(open_call(message, key).has_value()) << message;
    }
}

TEST(Bridge, ScriptsCarryTheAnswerAsAStringLiteral) {
    // The answer is JSON already and is encoded once more as a string literal, hence the escaped
    // quotes. The page receives text that it still has to parse.
    EXPECT_EQ(settle_script(3, {true, R"({"a":"</script>"})"}),
              R"(window.__LEAFDOCK_IPC__.settle(3,true,"{\"a\":\"</script>\"}"))");
    EXPECT_EQ(settle_script(4, {false, R"("Command x not found")"}),
              R"(window.__LEAFDOCK_IPC__.settle(4,false,"\"Command x not found\""))");
    EXPECT_EQ(channel_script(2, 9, R"({"event":"Started"})"),
              R"(window.__LEAFDOCK_IPC__.deliver(2,9,"{\"event\":\"Started\"}"))");
}

TEST(Bridge, InitScriptHoldsKeyAndOrigin) {
    auto script = init_script(kKey, "leafdock://localhost");
    EXPECT_NE(script.find(std::string(kKey)), std::string::npos);
    EXPECT_NE(script.find("\"leafdock://localhost\""), std::string::npos);
    // A double brace left in the script would be a placeholder that was not filled in.
    EXPECT_EQ(script.find("{{"), std::string::npos);
}

// A platform whose posted tasks run at once, and a window that records what the page is sent.
class ImmediatePlatform final : public shell::Platform {
public:
    void register_scheme(const std::string& /*scheme*/, shell::SchemeHandler /*handler*/) override {}
    Result<std::string> serve_loopback_socket(shell::SocketHandler /*handler*/) override { return std::string(); }
    int run(std::function<void()> /*on_ready*/) override { return 0; }
    Result<shell::WebWindow*> create_window(const shell::WindowOptions& /*options*/) override {
        return make_error("no windows here");
    }
    // A task posted while a message is handled is finished before control comes back, so
    // HandOver::call can read the recorded scripts at once, with no event loop to run.
    void post_to_main(std::function<void()> task) override { task(); }
    std::unique_ptr<shell::RepeatingTask> run_every(std::chrono::milliseconds /*interval*/,
                                                    std::function<void()> /*task*/) override {
        return nullptr;
    }
    void quit(int /*exit_status*/) override {}
    shell::Dialogs& dialogs() override { return *dialogs_; }
    [[nodiscard]] std::string scheme_origin(const std::string& /*scheme*/, const std::string& host) const override {
        return "http://" + host;
    }
    [[nodiscard]] std::string engine_version() const override { return "none"; }

private:
    std::unique_ptr<shell::Dialogs> dialogs_ = shell::make_scripted_dialogs("");
};

// What the web view does with a buffer: takes it, cannot make one, or cannot read the source.
enum class Sharing { none, taken, refused };

class RecordingWindow final : public shell::WebWindow {
public:
    explicit RecordingWindow(Sharing sharing) : sharing_(sharing) {}
    [[nodiscard]] const std::string& label() const override { return label_; }
    void evaluate_script(const std::string& script) override { scripts.push_back(script); }
    [[nodiscard]] bool shares_buffers() const override { return sharing_ != Sharing::none; }
    // Has three outcomes that the bridge must tell apart. False means no buffer could be made, and
    // the page fetches the bytes instead; an error means the source could not be read, and the
    // call fails; true means the bytes were taken.
    Result<bool> post_shared_bytes(ByteSource& bytes, const std::string& additional_json) override {
        if (sharing_ == Sharing::refused) {
            return false;
        }
        // A failed read returns here, before anything is recorded.
        LEAFDOCK_TRY(std::vector<std::uint8_t> read, read_all(bytes));
        shared.emplace_back(std::move(read), additional_json);
        return true;
    }

    std::vector<std::string> scripts;
    std::vector<std::pair<std::vector<std::uint8_t>, std::string>> shared;

private:
    Sharing sharing_;
    std::string label_ = "main";
};

// A source that fails when read, as a file on a vanished disk does.
class FailingBytes final : public ByteSource {
public:
    // More than zero, so that a reader has bytes to ask for and meets the error in read_at.
    [[nodiscard]] std::uint64_t size() const override { return 4; }
    Result<std::size_t> read_at(std::uint64_t /*offset*/, std::span<std::uint8_t> /*into*/) override {
        return make_error("the disk went away");
    }
};

// The bridge is built from the members above it and so comes last: members are constructed in this
// order and destroyed in reverse. The commands capture this, so a HandOver has to stay where it
// was built.
struct HandOver {
    ImmediatePlatform platform;
    // Counts up before use, so the first token is "token1".
    ByteParcels parcels{[next = 0]() mutable { return "token" + std::to_string(++next); }};
    Dispatcher dispatcher{[](std::string_view, const CallContext&) { return true; }};
    RecordingWindow window;
    Bridge bridge{platform, dispatcher, std::string(kKey), "http://leafdock.localhost", &parcels};

    explicit HandOver(Sharing sharing) : window(sharing) {
        dispatcher.add_command("read", [this](const Args& /*args*/) {
            return bytes_for_page(std::make_unique<MemoryBytes>(Bytes{'%', 'P', 'D', 'F'}), &parcels);
        });
        dispatcher.add_command("read_failing", [this](const Args& /*args*/) {
            return bytes_for_page(std::make_unique<FailingBytes>(), &parcels);
        });
        dispatcher.add_command("greet", [](const Args& /*args*/) { return Result<Json>(Json("hello")); });
        bridge.attach(&window);
    }

    // Sends a call with the fixed id 7, which is why the expected scripts settle 7. It returns the
    // newest script, so a second call that sent nothing would show the answer of the one before.
    std::string call(std::string_view command) {
        bridge.on_message(R"({"key":")" + std::string(kKey) + R"(","id":7,"cmd":")" + std::string(command) + R"("})",
                          "http://leafdock.localhost/index.html");
        return window.scripts.empty() ? std::string() : window.scripts.back();
    }
};

TEST(Bridge, AFilesBytesGoInSharedMemoryWhereTheWebViewHasIt) {
    HandOver shared(Sharing::taken);
    // The answer and the buffer both carry "token1", which lets the page match one to the other.
    EXPECT_EQ(shared.call("read"), settle_script(7, Response{true, R"({"__shared_bytes__":"token1"})"}));
    ASSERT_EQ(shared.window.shared.size(), 1U);
    EXPECT_EQ(shared.window.shared[0].first, (Bytes{'%', 'P', 'D', 'F'}));
    EXPECT_EQ(shared.window.shared[0].second, R"({"__shared_bytes__":"token1"})");
    EXPECT_EQ(shared.parcels.size(), 0U) << "the parcel was handed over, not left for a fetch";
    // Answers without bytes are untouched.
    EXPECT_EQ(shared.call("greet"), settle_script(7, Response{true, R"("hello")"}));

    // A web view without shared memory, or one that cannot make the buffer: the page fetches.
    for (const Sharing sharing : {Sharing::none, Sharing::refused}) {
        // A new HandOver for each mode, so the count of one parcel below belongs to this call
        // alone.
        HandOver fetched(sharing);
        const std::string script = fetched.call("read");
        EXPECT_NE(script.find("__bytes__"), std::string::npos) << script;
        EXPECT_EQ(fetched.parcels.size(), 1U);
        EXPECT_TRUE(fetched.window.shared.empty());
    }

    // A read that fails on the way is the call's failure.
    HandOver failing(Sharing::taken);
    // The window would take a buffer here, so the failure comes from the source, and it is not
    // turned into a parcel to fetch.
    EXPECT_EQ(failing.call("read_failing"), settle_script(7, Dispatcher::encode(make_error("the disk went away"))));
}

}  // namespace
}  // namespace leafdock::bridge
