#include "host/app_info_service.hpp"

namespace leafdock {

void AppInfoService::call(std::string_view operation, const commands::Json& /*args*/,
                          const commands::CallContext& /*context*/, commands::Done done) {
    const auto& identity = config_.identity;
    if (operation == "name") {
        done(commands::Json(std::string(identity.product_name)));
    } else if (operation == "version") {
        done(commands::Json(std::string(identity.version)));
    } else if (operation == "identifier") {
        done(commands::Json(std::string(identity.identifier)));
    } else if (operation == "shell_version") {
        done(commands::Json(engine_version_));
    } else if (operation == "supports_multiple_windows") {
        done(commands::Json(false));
    } else {
        done(commands::operation_not_found("app", operation));
    }
}

}  // namespace leafdock
