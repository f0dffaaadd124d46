#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/byte_source.hpp"
#include "common/result.hpp"

namespace leafdock::commands {

// What is looked at before a file is read whole: its first MiB and its last KiB.
inline constexpr std::size_t kHeadWindow = std::size_t{1} << 20;
inline constexpr std::size_t kTailWindow = 1024;

// Whether "%PDF-" stands somewhere in `head`, the first kilobyte of a file: readers accept the
// header anywhere there, as some producers write bytes before it.
bool has_pdf_header(std::span<const std::uint8_t> head);

// Whether anything past the header could be a PDF's: an object ("obj") in the first MiB, or the
// "startxref" that ends the file in its last KiB. A file cut short keeps its first objects, and
// one with junk ahead of its first object still ends in a trailer. A header alone (a broken copy,
// a disk image, a sparse file) has neither.
bool has_pdf_body(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);

// Refuses a file that is plainly no PDF from its first MiB and last KiB, so that reading it costs
// nothing more.
Result<void> check_pdf_content(const std::string& path, ByteSource& bytes);

}  // namespace leafdock::commands
