#pragma once

#include <string>

#include "commands/dispatcher.hpp"
#include "host/config.hpp"

namespace leafdock {

// The application-information queries, answered from the compiled-in configuration.
class AppInfoService final : public commands::Service {
public:
    AppInfoService(const config::AppConfig& config, std::string engine_version)
        : config_(config), engine_version_(std::move(engine_version)) {}

    void call(std::string_view operation, const commands::Json& args, const commands::CallContext& context,
              commands::Answer answer) override;

private:
    const config::AppConfig& config_;
    std::string engine_version_;
};

}  // namespace leafdock
