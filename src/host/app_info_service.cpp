#include "host/app_info_service.hpp"

namespace leafdock {

void AppInfoService::call(std::string_view operation, const commands::Json& /*args*/,
                          const commands::CallContext& /*context*/, commands::Answer answer) {
    const auto& identity = config_.identity;
    if (operation == "name") {
        answer(commands::Json(std::string(identity.product_name)));
    } else if (operation == "version") {
        answer(commands::Json(std::string(identity.version)));
    } else if (operation == "identifier") {
        answer(commands::Json(std::string(identity.identifier)));
    } else if (operation == "shell_version") {
        answer(commands::Json(engine_version_));
    } else if (operation == "supports_multiple_windows") {
        answer(commands::Json(false));
    } else {
        answer(commands::operation_not_found("app", operation));
    }
}

}  // namespace leafdock
