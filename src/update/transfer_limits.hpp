#pragma once

#include <chrono>

#include "update/http_client.hpp"

namespace leafdock::update {

// What ends an updater request whose call gives no time-out of its own, so that a server that
// accepts and then falls silent, or trickles, cannot keep the page waiting for good. A time-out
// from the page replaces all of them: it is the page's word on how long the request may take.
struct TransferLimits {
    // Name lookup, TCP, proxy tunnel and TLS handshake take a few seconds even on a poor mobile
    // line; a server that has not answered them in half a minute is not going to.
    std::chrono::milliseconds connect = std::chrono::seconds(30);
    // Under 100 bytes a second for a whole minute: a package of 40 MB would take five days, while a
    // slow line that works, even one that stops dead for half a minute now and then, moves far more.
    LowSpeedLimit low_speed{.bytes_per_second = 100, .duration = std::chrono::seconds(60)};
    // A manifest is a few KB: a line that cannot bring it in a minute cannot bring the package
    // either, and the page shows "Checking for updates..." until the check ends.
    std::chrono::milliseconds check = std::chrono::seconds(60);
    // A package is tens of MB and may take hours on a slow line, which the low-speed limit lets
    // it have; this only ends a server that trickles just above that limit.
    std::chrono::milliseconds download = std::chrono::hours(6);
};

}  // namespace leafdock::update
