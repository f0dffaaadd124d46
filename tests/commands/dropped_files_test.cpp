/*
 * Follows dropped files from the drop to the page. dropped() records the paths of the latest drop;
 * take_dropped_files answers names and sizes under a new drop number and leaves nothing waiting;
 * read_dropped_file then fetches content by drop number and index, so the page need not send a
 * path. The two dispatchers share the same drops, but raw answers content as a parcel token and
 * plain as an array of numbers. Real files, a link, a folder and a pipe in a temporary folder
 * serve as the dropped items.
 */
#include "commands/dropped_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "support/byte_source_bytes.hpp"

#include <filesystem>

#include "commands/file_commands.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::commands {
namespace {

using testing::bytes_of;
using testing::TempFolder;
using testing::write_text;

class DroppedFilesTest : public ::testing::Test {
protected:
    DroppedFilesTest() {
        add_dropped_file_commands(raw, drops, &parcels);
        add_dropped_file_commands(plain, drops);
        // read_pdf_file is registered on raw as well, so its refusals can be compared with those
        // of read_dropped_file. Nothing here may open a dialog, hence the throw.
        add_file_commands(
            raw, []() -> shell::Dialogs& { throw std::logic_error("no dialog may open"); }, &parcels);
        write_text(folder / "a.pdf", "%PDF-obj");
        write_text(folder / "notes.txt", "hello");
        write_text(folder / "bad\xFF.pdf", "xy");
        std::filesystem::create_directory(folder / "dir.pdf");
        // Opening a pipe that nobody writes to can block for good, so it has to be refused rather
        // than read.
        mkfifo((folder / "pipe.pdf").c_str(), 0600);
        symlink("a.pdf", (folder / "link.pdf").c_str());
    }

    static bridge::Response call(const bridge::Dispatcher& dispatcher, std::string_view name,
                                 const bridge::Json& args = bridge::Json::object()) {
        bridge::Response answer;
        dispatcher.dispatch(name, args, bridge::CallContext{"main", bridge::PageKind::local, {}},
                            [&](bridge::Response response) { answer = std::move(response); });
        return answer;
    }

    std::string take() { return call(raw, "take_dropped_files").json; }
    bridge::Response read(std::uint32_t drop, std::uint32_t index) {
        return call(raw, "read_dropped_file", {{"drop", drop}, {"index", index}});
    }

    TempFolder folder;
    DroppedFiles drops;
    bridge::ByteParcels parcels{[next = 0]() mutable { return "t" + std::to_string(next++); }};
    // The check refuses whatever it is asked, yet the commands still answer: it is not what
    // decides on the host's own commands for a local page.
    bridge::Dispatcher raw{[](std::string_view, const bridge::CallContext&) { return false; }};
    bridge::Dispatcher plain{[](std::string_view, const bridge::CallContext&) { return false; }};
};

TEST_F(DroppedFilesTest, TakeAnswersTheNamesAndSizesOnceThenAnEmptyDrop) {
    // Sizes follow the link to its target (8 bytes). The missing file stays in the list with size
    // 0, so the file after it keeps its index, and the byte FF, which is not valid UTF-8, becomes
    // U+FFFD in the JSON.
    drops.dropped(
        {folder / "a.pdf", folder / "notes.txt", folder / "link.pdf", folder / "gone.pdf", folder / "bad\xFF.pdf"});
    EXPECT_EQ(take(), R"({"drop":1,"files":[{"name":"a.pdf","size":8},{"name":"notes.txt","size":5},)"
                      R"({"name":"link.pdf","size":8},{"name":"gone.pdf","size":0},)"
                      "{\"name\":\"bad\xEF\xBF\xBD.pdf\",\"size\":2}]}");
    EXPECT_EQ(take(), R"({"drop":2,"files":[]})");
}

TEST_F(DroppedFilesTest, EachDropReplacesTheOneNotTaken) {
    // In the last row the length 10 keeps the NUL and the .txt after it inside the string. That
    // path and the empty one are left out, and the file beside them is still listed.
    const std::vector<std::pair<std::vector<std::vector<std::string>>, std::string>> cases = {
        {{{folder / "a.pdf"}, {folder / "notes.txt"}}, R"([{"name":"notes.txt","size":5}])"},
        // A drop of text carries no file, and the earlier drop must not surface in its place.
        {{{folder / "a.pdf"}, {}}, "[]"},
        // The system would open "a.pdf" for a path cut at its NUL.
        {{{folder / std::string("a.pdf\0.txt", 10), "", folder / "notes.txt"}}, R"([{"name":"notes.txt","size":5}])"},
    };
    for (const auto& [sequence, files] : cases) {
        for (const auto& paths : sequence) {
            drops.dropped(paths);
        }
        const std::string answer = take();
        EXPECT_EQ(answer.substr(answer.find("\"files\":")), "\"files\":" + files + "}") << answer;
    }
}

TEST_F(DroppedFilesTest, ReadsByDropAndIndexWithTheRefusalsOfReadPdfFile) {
    // Each success parks one parcel. After t0 the loop reads a.pdf again through read_pdf_file,
    // which takes t1, so the link gets t2; refusals park nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {folder / "a.pdf", R"({"__bytes__":"t0"})"},
        {folder / "link.pdf", R"({"__bytes__":"t2"})"},
        {folder / "pipe.pdf", bridge::Json(folder / "pipe.pdf" + " is not a regular file").dump()},
        {folder / "dir.pdf", bridge::Json("Is a directory (os error 21)").dump()},
        {folder / "gone.pdf", bridge::Json("No such file or directory (os error 2)").dump()},
    };
    std::vector<std::string> paths;
    paths.reserve(cases.size());
    for (const auto& [path, answer] : cases) {
        paths.push_back(path);
    }
    drops.dropped(paths);
    ASSERT_EQ(take().substr(0, 9), R"({"drop":1)");
    for (std::uint32_t index = 0; index < cases.size(); ++index) {
        const auto& [path, expected] = cases[index];
        auto answer = read(1, index);
        EXPECT_EQ(answer.json, expected) << path;
        EXPECT_EQ(answer.ok, answer.json.starts_with('{')) << path;
        auto same = call(raw, "read_pdf_file", {{"path", path}});
        EXPECT_EQ(same.ok, answer.ok) << path;
        if (!same.ok) {
            EXPECT_EQ(same.json, answer.json) << path;
        }
    }
    EXPECT_EQ(bytes_of(parcels.claim("t0")), (bridge::Bytes{37, 80, 68, 70, 45, 111, 98, 106}));
    // Drop 1 was read before and is still there: reading a dropped file does not use it up.
    EXPECT_EQ(call(plain, "read_dropped_file", {{"drop", 1}, {"index", 0}}).json, "[37,80,68,70,45,111,98,106]");
}

TEST_F(DroppedFilesTest, RefusesWhatWasNotDropped) {
    drops.dropped({folder / "a.pdf"});
    ASSERT_EQ(take(), R"({"drop":1,"files":[{"name":"a.pdf","size":8}]})");
    ASSERT_EQ(take(), R"({"drop":2,"files":[]})");
    // Drop 1 has one file, so index 1 is past its end; drop 2 was taken empty; 3 is not given out
    // yet, and 0 is no drop, as numbers start at 1. The string "1" is not converted to a number.
    const std::vector<std::pair<bridge::Json, std::string>> cases = {
        {{{"drop", 1}, {"index", 1}}, "No dropped file 1 in drop 1"},
        {{{"drop", 2}, {"index", 0}}, "No dropped file 0 in drop 2"},
        {{{"drop", 3}, {"index", 0}}, "No dropped file 0 in drop 3"},
        {{{"drop", 0}, {"index", 0}}, "No dropped file 0 in drop 0"},
        {{{"index", 0}},
         "invalid args `drop` for command `read_dropped_file`: command read_dropped_file missing required key drop"},
        {{{"drop", 1}, {"index", -1}},
         "invalid args `index` for command `read_dropped_file`: invalid value: integer `-1`, expected u32"},
        {{{"drop", "1"}, {"index", 0}},
         "invalid args `drop` for command `read_dropped_file`: invalid type: string \"1\", expected u32"},
    };
    for (const auto& [args, text] : cases) {
        auto answer = call(raw, "read_dropped_file", args);
        EXPECT_FALSE(answer.ok) << args.dump();
        EXPECT_EQ(answer.json, bridge::Json(text).dump()) << args.dump();
    }
    EXPECT_EQ(parcels.size(), 0U);
}

TEST_F(DroppedFilesTest, ServeOnlyTheHostsOwnPage) {
    drops.dropped({folder / "a.pdf"});
    for (const char* name : {"take_dropped_files", "read_dropped_file"}) {
        bridge::Response answer;
        raw.dispatch(name, {{"drop", 1}, {"index", 0}}, bridge::CallContext{"main", bridge::PageKind::remote, {}},
                     [&](bridge::Response response) { answer = std::move(response); });
        EXPECT_EQ(answer.json, bridge::Json(bridge::refusal_text(name)).dump());
    }
    // The refused take must leave the drop waiting, and the number 1 unused.
    EXPECT_EQ(take(), R"({"drop":1,"files":[{"name":"a.pdf","size":8}]})");
}

TEST_F(DroppedFilesTest, KeepsOnlyTheRecentTakenDrops) {
    // One drop more than is kept, so that drop 1 falls out and drops 2 up to the last stay
    // readable.
    for (std::size_t drop = 1; drop <= DroppedFiles::kRecentDrops + 1; ++drop) {
        drops.dropped({folder / "a.pdf"});
        static_cast<void>(take());
    }
    EXPECT_EQ(read(1, 0).json, bridge::Json("No dropped file 0 in drop 1").dump());
    for (std::uint32_t drop = 2; drop <= DroppedFiles::kRecentDrops + 1; ++drop) {
        EXPECT_TRUE(read(drop, 0).ok) << drop;
    }
    // Empty takes hold nothing to read, so they push no recent drop out.
    static_cast<void>(take());
    EXPECT_TRUE(read(2, 0).ok);
}

}  // namespace
}  // namespace leafdock::commands
