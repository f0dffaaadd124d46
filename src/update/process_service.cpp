#include "update/process_service.hpp"

namespace leafdock::update {

void ProcessService::call(std::string_view operation, const commands::Json& args,
                          const commands::CallContext& /*context*/, commands::Answer answer) {
    if (operation == "exit") {
        auto code = commands::Args(args, operation).i32("code");
        if (!code) {
            answer(code.error());
            return;
        }
        answer(commands::Json(nullptr));
        control_.exit(*code);
        return;
    }
    if (operation == "restart") {
        // A failed start is not reported anywhere: the process ends all the same.
        if (auto program = control_.executable_path()) {
            (void)control_.spawn(*program, arguments_);
        }
        answer(commands::Json(nullptr));
        control_.exit(0);
        return;
    }
    answer(commands::operation_not_found("process", operation));
}

}  // namespace leafdock::update
