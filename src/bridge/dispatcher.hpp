#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "common/pinned.hpp"
#include "common/result.hpp"

namespace leafdock::bridge {

// Whether the calling page is the host's own page or another one.
enum class PageKind { local, remote };

// Service operations are named "plugin:<service>|<operation>"; every other name is a command.
inline constexpr std::string_view kServicePrefix = "plugin:";

bool is_service_operation(std::string_view name);

// The answer to a call the permission set does not allow.
std::string refusal_text(std::string_view operation);

// The answer to a name that nothing answers to.
std::string not_found_text(std::string_view name);

// A service's answer to an operation it does not have.
Error operation_not_found(std::string_view service, std::string_view operation);

struct CallContext {
    std::string window_label;
    PageKind page_kind = PageKind::remote;
    Channel::Sink channel_sink;
};

// What travels back to the page: a success or failure mark and one JSON text.
struct Response {
    bool ok = false;
    std::string json;
};

// The bridge's end of a call: receives the encoded response.
using Responder = std::function<void(Response)>;
// A service's end of a call: receives the outcome, which the dispatcher encodes.
using Answer = std::function<void(Result<Json>)>;

// A synchronous command: runs on the calling (main) thread to completion.
using CommandBody = std::function<Result<Json>(const Args& args)>;

// A service answers each operation exactly once through `answer`, possibly later and from another thread.
class Service : Pinned {
public:
    virtual ~Service() = default;
    virtual void call(std::string_view operation, const Json& args, const CallContext& context, Answer answer) = 0;
};

using PermissionCheck = std::function<bool(std::string_view operation, const CallContext& context)>;

class Dispatcher {
public:
    explicit Dispatcher(PermissionCheck may_call_service) : may_call_service_(std::move(may_call_service)) {}

    void add_command(std::string name, CommandBody body);
    void add_service(std::string name, std::shared_ptr<Service> service);

    // Answers every call exactly once, through `respond`.
    void dispatch(std::string_view name, const Json& args, const CallContext& context, Responder respond) const;

    static Response encode(const Result<Json>& outcome);

private:
    PermissionCheck may_call_service_;
    std::map<std::string, CommandBody, std::less<>> commands_;
    std::map<std::string, std::shared_ptr<Service>, std::less<>> services_;
};

}  // namespace leafdock::bridge
