#include "update/process_service.hpp"

namespace leafdock::update {

void ProcessService::call(std::string_view operation, const commands::Json& args,
                          const commands::CallContext& /*context*/, commands::Done done) {
    if (operation == "exit") {
        auto code = commands::Args(args, operation).i32("code");
        if (!code) {
            done(code.error());
            return;
        }
        done(commands::Json(nullptr));
        control_.exit(*code);
        return;
    }
    if (operation == "restart") {
        // A failed start is not reported anywhere: the process ends all the same.
        if (auto program = control_.executable_path()) {
            (void)control_.spawn(*program, arguments_);
        }
        done(commands::Json(nullptr));
        control_.exit(0);
        return;
    }
    done(commands::operation_not_found("process", operation));
}

}  // namespace leafdock::update
