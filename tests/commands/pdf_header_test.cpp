/*
 * Tests the checks that tell a PDF by its content, first on strings placed at the edges of the
 * searched windows and then as the check handed to fs::read_file. The refused files are mostly
 * holes of one and two gigabytes, so a refusal has to come from the few parts that are looked at.
 * The last test makes sure that reading with the check still returns the complete content.
 */
#include "commands/pdf_header.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commands/file_system.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::commands {
namespace {

using testing::TempFolder;
using testing::write_text;

// The 64-bit operand matters: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
constexpr std::uint64_t kMaxBytes = std::uint64_t{2} << 30;

// The span borrows the string's bytes, so it must not be used after text is gone or changed.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PdfHeader, IsFoundAnywhereInTheFirstKilobyte) {
    struct Case {
        std::string head;
        bool found;
    };
    // After 1019 spaces the five-byte marker ends exactly at byte 1024 and is found; one more
    // space pushes its last byte out of the window. The case with a leading zero byte needs its
    // explicit length, or the string would be empty.
    for (const Case& c : {Case{"%PDF-1.7\n", true}, Case{"%PDF-", true}, Case{std::string(1019, ' ') + "%PDF-", true},
                          Case{std::string(1020, ' ') + "%PDF-", false}, Case{"%PDF", false}, Case{"%pdf-1.4", false},
                          Case{"", false}, Case{std::string("\0%PDF-", 6), true}, Case{"PK\x03\x04", false}}) {
        EXPECT_EQ(has_pdf_header(bytes_of(c.head)), c.found) << c.head.size();
    }
}

TEST(PdfHeader, TheBodyNeedsAnObjectInTheFirstMibOrAStartxrefInTheLastKib) {
    struct Case {
        std::string head;
        std::string tail;
        bool found;
    };
    const std::string nothing(kHeadWindow, '\0');
    // The trailer text is 20 bytes long. With 1000 spaces after it, it fits the last 1024 bytes;
    // with 1010 it starts 6 bytes too early and is missed. Likewise "obj" counts when it ends
    // exactly at kHeadWindow but not when it starts there. The split "ob" and "j" shows that head
    // and tail are searched separately and not as one text.
    for (const Case& c : {
             Case{"%PDF-1.7\n1 0 obj", "", true},
             Case{"%PDF-1.7\n", "startxref\n123\n%%EOF\n", true},
             Case{"%PDF-1.7\n", "startxref\n123\n%%EOF\n" + std::string(1000, ' '), true},
             Case{"%PDF-1.7\n", "startxref\n123\n%%EOF\n" + std::string(1010, ' '), false},
             Case{nothing + "obj", "", false},
             Case{nothing.substr(3) + "obj", "", true},
             Case{"%PDF-1.7\n", "", false},
             Case{"%PDF-1.7\nob", "j", false},
             Case{"%PDF-1.7\n", "startxre", false},
         }) {
        EXPECT_EQ(has_pdf_body(bytes_of(c.head), bytes_of(c.tail)), c.found) << c.head.size() << " " << c.tail.size();
    }
}

TEST(PdfHeader, AReadRefusesWhatIsPlainlyNoPdfBeforeReadingTheRest) {
    TempFolder folder;
    const std::string sparse = folder / "sparse.pdf";
    write_text(sparse, "");
    // A gigabyte of nothing: refused from its first kilobyte, never allocated or read.
    std::filesystem::resize_file(sparse, std::uintmax_t{1} << 30);
    auto refused = fs::read_file(sparse, kMaxBytes, check_pdf_content);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, sparse + " is not a PDF: no %PDF- header in its first 1024 bytes");

    // A header and nothing else over two gigabytes, as a broken copy or a disk image looks.
    const std::string header_only = folder / "header-only.pdf";
    write_text(header_only, "%PDF-1.7\n");
    // The size equals the limit, which is still allowed, so the refusal comes from the content and
    // not from the size.
    std::filesystem::resize_file(header_only, kMaxBytes);
    refused = fs::read_file(header_only, kMaxBytes, check_pdf_content);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              header_only + " is not a PDF: no object in its first MiB and no startxref in its last KiB");

    const std::string empty = folder / "empty.pdf";
    write_text(empty, "");
    // Without the check an empty file is read as zero bytes; with it, the absent header makes the
    // read fail.
    EXPECT_FALSE(fs::read_file(empty, kMaxBytes, check_pdf_content));
}

TEST(PdfHeader, AReadOfAPdfGivesEveryByteWhateverItsLength) {
    TempFolder folder;
    // The shortest length is exactly that of the opening text, the next three lie around the first
    // kilobyte, and the last goes far beyond it.
    for (std::size_t length : {12U, 1023U, 1024U, 1025U, 300'000U}) {
        // This text satisfies both checks at once, as it holds "%PDF-" as well as "obj".
        std::string content = "%PDF-1 0 obj";
        for (std::size_t at = content.size(); at < length; ++at) {
            // The pattern repeats every 251 bytes, which does not divide 1024, so a kilobyte block
            // that is repeated, lost or misplaced changes the content.
            content.push_back(static_cast<char>(at * 7 % 251));
        }
        const std::string path = folder / "a.pdf";
        write_text(path, content);
        auto read = fs::read_file(path, kMaxBytes, check_pdf_content);
        ASSERT_TRUE(read) << length;
        EXPECT_EQ(std::string(read->bytes.begin(), read->bytes.end()), content) << length;
    }
}

}  // namespace
}  // namespace leafdock::commands
