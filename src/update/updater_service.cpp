#include "update/updater_service.hpp"

namespace leafdock::update {

void UnavailableUpdater::call(std::string_view /*operation*/, const commands::Json& /*args*/,
                              const commands::CallContext& /*context*/, commands::Done done) {
    done(make_error("updates are not available in this build"));
}

}  // namespace leafdock::update
