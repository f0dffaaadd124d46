/*
 * Decides from two small reads whether a file could be a PDF. The head is read and searched for
 * the header first, so a file without one is refused before its tail is read. The body test then
 * needs only one of its two marks, in head or tail.
 */
#include "commands/pdf_header.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace leafdock::commands {

namespace {

constexpr std::string_view kHeader = "%PDF-";
constexpr std::size_t kHeaderWindow = 1024;

bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
    const auto found =
        std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                    [](std::uint8_t byte, char wanted) { return byte == static_cast<std::uint8_t>(wanted); });
    return found != bytes.end();
}

}  // namespace

bool has_pdf_header(std::span<const std::uint8_t> head) {
    return contains(head.first(std::min(head.size(), kHeaderWindow)), kHeader);
}

bool has_pdf_body(std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    return contains(head.first(std::min(head.size(), kHeadWindow)), "obj") ||
           contains(tail.last(std::min(tail.size(), kTailWindow)), "startxref");
}

Result<void> check_pdf_content(const std::string& path, ByteSource& bytes) {
    const std::uint64_t size = bytes.size();
    std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadWindow)));
    LEAFDOCK_TRY(const std::size_t head_filled, bytes.read_at(0, head));
    // A read may fill less than asked; trimming keeps the searches to bytes that came from the
    // file.
    head.resize(head_filled);
    if (!has_pdf_header(head)) {
        return make_error(path + " is not a PDF: no %PDF- header in its first 1024 bytes");
    }
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kTailWindow)));
    // The tail is never longer than the file, so the offset cannot wrap: 5000 bytes are read from
    // 3976, 300 bytes from 0, overlapping the head.
    LEAFDOCK_TRY(const std::size_t tail_filled, bytes.read_at(size - tail.size(), tail));
    tail.resize(tail_filled);
    if (!has_pdf_body(head, tail)) {
        return make_error(path + " is not a PDF: no object in its first MiB and no startxref in its last KiB");
    }
    return {};
}

}  // namespace leafdock::commands
