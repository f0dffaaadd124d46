#pragma once

#include <string>
#include <string_view>

namespace leafdock::assets {

// The asset name a request asks for: "index.html", "_next/static/css/a.css", ... Query and
// fragment are dropped, the origin and one trailing "/" removed, the rest percent-decoded.
std::string requested_name(std::string_view uri, std::string_view origin);

// The table key of a name: segments split at "/" and "\", empty and "." segments dropped,
// joined with "/" behind a leading "/". ".." stays a segment, so no key leaves the table.
std::string asset_key(std::string_view name);

}  // namespace leafdock::assets
