#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"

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
class ProcessService final : public bridge::Service {
public:
    static constexpr std::string_view kName = "process";
    static std::vector<bridge::Signature> signatures() { return bridge::signatures_of(kOperations); }

    ProcessService(ProcessControl control, std::vector<std::string> arguments)
        : control_(std::move(control)), arguments_(std::move(arguments)) {}

    void call(std::string_view operation, const bridge::Json& args, const bridge::CallContext& context,
              bridge::Answer answer) override {
        bridge::run_operation(*this, kName, kOperations, operation, args, context, answer);
    }

private:
    static const std::array<bridge::OperationRow<ProcessService>, 2> kOperations;

    void exit(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void restart(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);

    ProcessControl control_;
    std::vector<std::string> arguments_;
};

}  // namespace leafdock::update
