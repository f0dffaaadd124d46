/*
 * Routes a named call from a page to a service operation or to one of the host's own commands, and
 * encodes the outcome as JSON. A service name is checked for permission, split and handed to the
 * service, which may answer later; a command needs the local page and is answered before dispatch
 * returns. Refusals and unknown names go back through the same responder.
 */
#include "bridge/dispatcher.hpp"

namespace leafdock::bridge {

bool is_service_operation(std::string_view name) { return name.starts_with(kServicePrefix); }

std::string refusal_text(std::string_view operation) {
    return "Command " + std::string(operation) + " not allowed by ACL";
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Error operation_not_found(std::string_view service, std::string_view operation) {
    return make_error(
        not_found_text(std::string(kServicePrefix) + std::string(service) + "|" + std::string(operation)));
}

// A name added twice keeps the later body.
void Dispatcher::add_command(std::string name, CommandBody body) { commands_[std::move(name)] = std::move(body); }

void Dispatcher::add_service(std::string name, std::shared_ptr<Service> service) {
    services_[std::move(name)] = std::move(service);
}

Response Dispatcher::encode(const Result<Json>& outcome) {
    if (outcome) {
        return Response{true, to_json_text(*outcome)};
    }
    return Response{false, to_json_text(Json(outcome.error().message))};
}

void Dispatcher::dispatch(std::string_view name, const Json& args, const CallContext& context,
                          Responder respond) const {
    if (is_service_operation(name)) {
        // Permission is asked before the lookup, so a page that is refused gets the same text
        // whether or not the service exists.
        if (!may_call_service_(name, context)) {
            respond(encode(make_error(refusal_text(name))));
            return;
        }
        std::string_view rest = name.substr(kServicePrefix.size());
        auto bar = rest.find('|');
        auto service = services_.find(rest.substr(0, bar));
        // "plugin:resources|close" leaves "resources|close", which splits at 9 into service and
        // operation. Without a bar the name is not found, even if it matches a service.
        if (bar == std::string_view::npos || service == services_.end()) {
            respond(encode(make_error(not_found_text(name))));
            return;
        }
        // The callback owns `respond` and uses only the static encode, so a late answer does not
        // touch this dispatcher.
        service->second->call(
            rest.substr(bar + 1), args, context,
            [respond = std::move(respond)](const Result<Json>& outcome) { respond(encode(outcome)); });
        return;
    }
    // The application's own commands only ever serve the host's own page.
    if (context.page_kind != PageKind::local) {
        respond(encode(make_error(refusal_text(name))));
        return;
    }
    auto command = commands_.find(name);
    if (command == commands_.end()) {
        respond(encode(make_error(not_found_text(name))));
        return;
    }
    respond(encode(command->second(Args(args, name))));
}

}  // namespace leafdock::bridge
