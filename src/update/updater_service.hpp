#pragma once

#include "commands/dispatcher.hpp"

namespace leafdock::update {

// Holds the place of the update service: every operation is answered with a failure text.
class UnavailableUpdater final : public commands::Service {
public:
    void call(std::string_view operation, const commands::Json& args, const commands::CallContext& context,
              commands::Answer answer) override;
};

}  // namespace leafdock::update
