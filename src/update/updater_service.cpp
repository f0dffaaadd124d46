#include "update/updater_service.hpp"

namespace leafdock::update {

void UnavailableUpdater::call(std::string_view /*operation*/, const commands::Json& /*args*/,
                              const commands::CallContext& /*context*/, commands::Answer answer) {
    answer(make_error("updates are not available in this build"));
}

}  // namespace leafdock::update
