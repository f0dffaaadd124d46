#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"

namespace leafdock::commands {

// Whether "%PDF-" stands somewhere in `head`, the first kilobyte of a file: readers accept the
// header anywhere there, as some producers write bytes before it.
bool has_pdf_header(std::span<const std::uint8_t> head);

// Refuses a file that is plainly no PDF from its head, so that reading it costs nothing more.
Result<void> check_pdf_header(const std::string& path, std::span<const std::uint8_t> head);

}  // namespace leafdock::commands
