#include "commands/pdf_header.hpp"

#include <algorithm>
#include <string_view>

namespace leafdock::commands {

namespace {

constexpr std::string_view kHeader = "%PDF-";
constexpr std::size_t kHeaderWindow = 1024;

}  // namespace

bool has_pdf_header(std::span<const std::uint8_t> head) {
    const auto window = head.first(std::min(head.size(), kHeaderWindow));
    const auto found =
        std::search(window.begin(), window.end(), kHeader.begin(), kHeader.end(),
                    [](std::uint8_t byte, char wanted) { return byte == static_cast<std::uint8_t>(wanted); });
    return found != window.end();
}

Result<void> check_pdf_header(const std::string& path, std::span<const std::uint8_t> head) {
    if (has_pdf_header(head)) {
        return {};
    }
    return make_error(path + " is not a PDF: no %PDF- header in its first 1024 bytes");
}

}  // namespace leafdock::commands
