/*
 * Answers questions about the application itself. A constant table ties each operation name to a
 * handler, and each handler ignores its arguments and context and answers once, before it returns,
 * with a value from the configuration, the stored engine version or a constant.
 */
#include "host/app_info_service.hpp"

namespace leafdock {

using bridge::Answer;
using bridge::Args;
using bridge::CallContext;
using bridge::Json;

// The row count, 5, is repeated in the class declaration and must change with it.
const std::array<bridge::OperationRow<AppInfoService>, 5> AppInfoService::kOperations{{
    {{"name", "", "string"}, &AppInfoService::name},
    {{"version", "", "string"}, &AppInfoService::version},
    {{"identifier", "", "string"}, &AppInfoService::identifier},
    {{"shell_version", "", "string"}, &AppInfoService::shell_version},
    {{"supports_multiple_windows", "", "boolean"}, &AppInfoService::supports_multiple_windows},
}};

void AppInfoService::name(const Args& /*args*/, const CallContext& /*context*/, const Answer& answer) {
    answer(Json(std::string(config_.identity.product_name)));
}

void AppInfoService::version(const Args& /*args*/, const CallContext& /*context*/, const Answer& answer) {
    answer(Json(std::string(config_.identity.version)));
}

void AppInfoService::identifier(const Args& /*args*/, const CallContext& /*context*/, const Answer& answer) {
    answer(Json(std::string(config_.identity.identifier)));
}

void AppInfoService::shell_version(const Args& /*args*/, const CallContext& /*context*/, const Answer& answer) {
    // Passed without a move, because the member must still hold the text for the next call.
    answer(Json(engine_version_));
}

void AppInfoService::supports_multiple_windows(const Args& /*args*/, const CallContext& /*context*/,
                                               const Answer& answer) {
    answer(Json(false));
}

}  // namespace leafdock
