/*
 * Serves two operations that end the process: one with a status from the caller, one with status 0
 * after starting the same program again. Both answer before they ask for the exit, while the
 * caller can still be reached.
 */
#include "update/process_service.hpp"

namespace leafdock::update {

const std::array<bridge::OperationRow<ProcessService>, 2> ProcessService::kOperations{{
    {{"exit", "{ code: number }", "null"}, &ProcessService::exit},
    {{"restart", "", "null"}, &ProcessService::restart},
}};

void ProcessService::exit(const bridge::Args& args, const bridge::CallContext& /*context*/,
                          const bridge::Answer& answer) {
    auto code = args.i32("code");
    // A missing or unusable code is answered with its error, and the process keeps running.
    if (!code) {
        answer(code.error());
        return;
    }
    answer(bridge::Json(nullptr));
    control_.exit(*code);
}

void ProcessService::restart(const bridge::Args& /*args*/, const bridge::CallContext& /*context*/,
                             const bridge::Answer& answer) {
    // A failed start is not reported anywhere: the process ends all the same.
    if (auto program = control_.executable_path()) {
        (void)control_.spawn(*program, arguments_);
    }
    answer(bridge::Json(nullptr));
    control_.exit(0);
}

}  // namespace leafdock::update
