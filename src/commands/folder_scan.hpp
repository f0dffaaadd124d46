#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/args.hpp"
#include "common/result.hpp"

namespace leafdock::commands {

struct PdfFileInfo {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
};

// The PDFs directly in `folder`, sorted by the UTF-8 bytes of their names. `folder` is used as
// given, so the same text always yields the same paths.
Result<std::vector<PdfFileInfo>> scan_pdf_folder(const std::string& folder);

bridge::Json to_json(const std::vector<PdfFileInfo>& files);

}  // namespace leafdock::commands
