/*
 * Runs names, optional paths and sizes through file_entry_json and compares the serialized text,
 * so the order of the keys is checked along with the values.
 */
#include "commands/file_entry.hpp"

#include <gtest/gtest.h>

namespace leafdock::commands {
namespace {

TEST(FileEntry, ListsNamePathAndSizeInThatOrderAndAPathOnlyWhenGiven) {
    struct Case {
        const char* name;
        // An empty path and an absent one differ: "" still writes a "path" key, while nullopt
        // leaves the key out.
        std::optional<std::string_view> path;
        std::uint64_t size;
        const char* json;
    };
    for (const Case& c : {
             Case{"a.pdf", "/docs/a.pdf", 12, R"({"name":"a.pdf","path":"/docs/a.pdf","size":12})"},
             Case{"b.pdf", std::nullopt, 0, R"({"name":"b.pdf","size":0})"},
             Case{"", "", 0, R"({"name":"","path":"","size":0})"},
             Case{"\xC3\x84.pdf", "/\xC3\x84.pdf", 18446744073709551615U,
                  "{\"name\":\"\xC3\x84.pdf\",\"path\":\"/\xC3\x84.pdf\",\"size\":18446744073709551615}"},
         }) {
        EXPECT_EQ(bridge::to_json_text(file_entry_json(c.name, c.path, c.size)), c.json) << c.name;
    }
}

}  // namespace
}  // namespace leafdock::commands
