/*
 * Compares escape_trash_path, trash_info and numbered_name with fixed strings, without touching a
 * trash folder. The Path line that trash_info writes carries the escaped form of the path, while
 * the date goes in unchanged.
 */
#include "shell/trash_info.hpp"

#include <gtest/gtest.h>

namespace leafdock::shell {
namespace {

TEST(TrashInfo, EscapesEverythingButUnreservedBytesAndSlashes) {
    const struct {
        std::string_view path;
        std::string_view escaped;
    } cases[] = {
        {"/home/ada/report.pdf", "/home/ada/report.pdf"},
        {"/home/ada/Annual report 2024.pdf", "/home/ada/Annual%20report%202024.pdf"},
        {"/d/Bücher Ω.pdf", "/d/B%C3%BCcher%20%CE%A9.pdf"},
        {"a%b#c?d\nnew", "a%25b%23c%3Fd%0Anew"},
        {"scans/1~2_3-4.pdf", "scans/1~2_3-4.pdf"},
    };
    // Escaping goes byte by byte: ü is C3 BC in UTF-8 and becomes %C3%BC. The percent sign becomes
    // %25, or a literal one would read as an escape.
    for (const auto& c : cases) {
        EXPECT_EQ(escape_trash_path(c.path), c.escaped) << c.path;
    }
    EXPECT_EQ(trash_info("/d/a b.pdf", "2026-12-17T09:31:07"),
              "[Trash Info]\nPath=/d/a%20b.pdf\nDeletionDate=2026-12-17T09:31:07\n");
}

TEST(TrashInfo, NumbersTheNameBeforeItsLastExtension) {
    const struct {
        std::string_view name;
        int attempt;
        std::string_view numbered;
    } cases[] = {
        {"report.pdf", 1, "report.pdf"}, {"report.pdf", 2, "report.2.pdf"}, {"a.b.pdf", 3, "a.b.3.pdf"},
        {"README", 2, "README.2"},       {".hidden", 2, ".hidden.2"},       {".hidden.pdf", 2, ".hidden.2.pdf"},
    };
    // Attempt 1 leaves the name alone. A leading dot starts no extension, so .hidden becomes
    // .hidden.2.
    for (const auto& c : cases) {
        EXPECT_EQ(numbered_name(c.name, c.attempt), c.numbered) << c.name << " " << c.attempt;
    }
}

}  // namespace
}  // namespace leafdock::shell
