#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"

namespace leafdock::update {

// What the process service needs from the host: ending the event loop with a status, and
// starting a program. Kept as functions so tests can watch them.
struct ProcessControl {
    std::function<void(int exit_status)> exit;
    std::function<Result<std::string>()> executable_path;
    std::function<Result<void>(const std::string& program, const std::vector<std::string>& arguments)> spawn;
};

// `plugin:process|exit` with `code`, and `plugin:process|restart`: the same program with the
// arguments this process was started with.
class ProcessService final : public commands::Service {
public:
    ProcessService(ProcessControl control, std::vector<std::string> arguments)
        : control_(std::move(control)), arguments_(std::move(arguments)) {}

    void call(std::string_view operation, const commands::Json& args, const commands::CallContext& context,
              commands::Answer answer) override;

private:
    ProcessControl control_;
    std::vector<std::string> arguments_;
};

}  // namespace leafdock::update
