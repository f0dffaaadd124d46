#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/byte_parcels.hpp"
#include "bridge/dispatcher.hpp"
#include "shell/platform.hpp"

namespace leafdock::bridge {

// A fresh random key for this run; the page's start-up script holds it and sends it with every call.
std::string make_invocation_key();

// Compares a key the page sent with the host's, taking the same time wherever they differ.
bool keys_equal(std::string_view given, std::string_view expected);

// The start-up script that gives the host's own page `window.__LEAFDOCK__.invoke` and `Channel`.
// `socket_base` is the loopback byte channel's address, empty when there is none.
std::string init_script(std::string_view key, std::string_view origin, std::string_view socket_base = {});

struct Call {  // NOLINT(bugprone-exception-escape): a JSON value may allocate when moved
    std::uint32_t id = 0;
    std::string command;
    bridge::Json args;
    // Set when the message carries the key and an id but cannot be read as a call: the call is
    // answered with this text instead of being run, so the page's promise still settles.
    std::optional<std::string> unreadable;
};

// Reads one message of the page; nullopt for anything that is not a call with the right key, or
// whose id cannot be found to answer it.
std::optional<Call> open_call(std::string_view message, std::string_view key);

// Scripts the host runs in the page to settle a call or deliver a channel message.
std::string settle_script(std::uint32_t id, const bridge::Response& response);
std::string channel_script(std::uint32_t channel, std::uint64_t index, std::string_view message_json);

// Joins one window's message channel to the dispatcher.
class Bridge {
public:
    // With `parcels`, a file's bytes that a call answers go to the page in shared memory where the
    // window offers it, instead of waiting for the page to fetch them.
    Bridge(shell::Platform& platform, const bridge::Dispatcher& dispatcher, std::string key, std::string origin,
           bridge::ByteParcels* parcels = nullptr)
        : platform_(platform),
          dispatcher_(dispatcher),
          key_(std::move(key)),
          origin_(std::move(origin)),
          parcels_(parcels) {}

    void attach(shell::WebWindow* window) { window_ = window; }
    void detach() { window_ = nullptr; }
    void on_message(std::string_view message, std::string_view page_uri);

private:
    // The response the page is settled with: a parcel's bytes posted as a shared buffer where they can be.
    bridge::Response hand_over(const bridge::Response& response);

    shell::Platform& platform_;
    const bridge::Dispatcher& dispatcher_;
    std::string key_;
    std::string origin_;
    bridge::ByteParcels* parcels_;
    shell::WebWindow* window_ = nullptr;
};

}  // namespace leafdock::bridge
