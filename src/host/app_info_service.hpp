/*
 * Declares the service that reports the application's name, version and similar facts through the
 * dispatcher. A call arrives at one entry point, which hands the job to a shared helper along with
 * this object and the static table of rows; the handlers named in the rows give the answers. The
 * same table yields the signatures, so the two cannot drift apart.
 */
#pragma once

#include <string>

#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"
#include "host/config.hpp"

namespace leafdock {

// The application-information queries, answered from the compiled-in configuration.
class AppInfoService final : public bridge::Service {
public:
    static constexpr std::string_view kName = "app";
    static std::vector<bridge::Signature> signatures() { return bridge::signatures_of(kOperations); }

    // config is kept by reference, so it must outlive the service's last call; the engine version
    // is the service's own copy.
    AppInfoService(const config::AppConfig& config, std::string engine_version)
        : config_(config), engine_version_(std::move(engine_version)) {}

    void call(std::string_view operation, const bridge::Json& args, const bridge::CallContext& context,
              bridge::Answer answer) override {
        bridge::run_operation(*this, kName, kOperations, operation, args, context, answer);
    }

private:
    static const std::array<bridge::OperationRow<AppInfoService>, 5> kOperations;

    void name(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void version(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void identifier(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void shell_version(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void supports_multiple_windows(const bridge::Args& args, const bridge::CallContext& context,
                                   const bridge::Answer& answer);

    const config::AppConfig& config_;
    std::string engine_version_;
};

}  // namespace leafdock
