/*
 * Runs the PDF file commands against a temporary folder and fake dialogs, by way of a dispatcher
 * as a page would. Arguments are decoded first, and a bad one ends the call before a dialog opens
 * or the disk is touched. File content travels as an array of numbers on plain, which has no
 * parcels, and as a parcel token on raw. A read also leaves a record of the file as the page saw
 * it, and later overwrites and deletes of that path are refused if the file has changed since.
 */
#include "commands/file_commands.hpp"

#include <gtest/gtest.h>

#include "support/byte_source_bytes.hpp"

#include <filesystem>

#include "support/temp_folder.hpp"

namespace leafdock::commands {
namespace {

using testing::bytes_of;
using testing::native_path;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// The failure for a missing file or folder: the system's own message (its words differ between
// systems, and are checked where each system's errors are made) and the code, 2 or, for a folder on
// Windows, 3.
::testing::AssertionResult fails_as_missing(const bridge::Response& answer) {
    // A failure is encoded as a JSON string, so the text begins with a quote and the code stands
    // just before the closing one.
    if (!answer.ok && answer.json.starts_with('"') &&
        (answer.json.ends_with(" (os error 2)\"") || answer.json.ends_with(" (os error 3)\""))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "answered " << answer.json;
}

// Answers at once with preset values; an empty optional stands for a cancelled dialog. Both
// methods count their calls, so a test can show that no dialog was opened.
class FakeDialogs final : public shell::Dialogs {
public:
    std::optional<std::string> pick_folder() override {
        ++opened;
        return folder;
    }
    std::optional<std::string> pick_save_path(const shell::SaveDialogOptions& options) override {
        ++opened;
        // Kept even when the save is then cancelled, so the proposed options can be checked
        // without writing a file.
        last_spec = options;
        return save;
    }
    std::optional<std::string> folder;
    std::optional<std::string> save;
    shell::SaveDialogOptions last_spec;
    int opened = 0;
};

class FileCommandsTest : public ::testing::Test {
protected:
    FileCommandsTest() {
        add_file_commands(plain, [this]() -> shell::Dialogs& { return dialogs; });
        add_file_commands(
            raw, [this]() -> shell::Dialogs& { return dialogs; }, &parcels);
    }

    static bridge::Response call(const bridge::Dispatcher& dispatcher, std::string_view name,
                                 const bridge::Json& args) {
        bridge::Response answer;
        dispatcher.dispatch(name, args, bridge::CallContext{"main", bridge::PageKind::local, {}},
                            [&](bridge::Response response) { answer = std::move(response); });
        return answer;
    }

    static bridge::PermissionCheck no_services() {
        return [](std::string_view, const bridge::CallContext&) { return false; };
    }

    TempFolder folder;
    FakeDialogs dialogs;
    bridge::ByteParcels parcels{[next = 0]() mutable { return "t" + std::to_string(next++); }};
    bridge::Dispatcher plain{no_services()};
    bridge::Dispatcher raw{no_services()};
};

TEST_F(FileCommandsTest, SelectPdfFolderAnswersTheListingOrNullWhenCancelled) {
    // The command takes no arguments, so the wrongly typed path is ignored; with no folder set the
    // dialog counts as cancelled.
    EXPECT_EQ(call(plain, "select_pdf_folder", {{"path", 1}}).json, "null");
    // b is written before a, while the listing must come back sorted by name.
    write_text(folder / "b.pdf", "bb");
    write_text(folder / "a.pdf", "a");
    dialogs.folder = folder.path();
    EXPECT_EQ(call(plain, "select_pdf_folder", bridge::Json::object()).json,
              bridge::Json({{"path", folder.path()},
                            {"files",
                             {{{"name", "a.pdf"}, {"path", folder / "a.pdf"}, {"size", 1}},
                              {{"name", "b.pdf"}, {"path", folder / "b.pdf"}, {"size", 2}}}}})
                  .dump());
    // A chosen folder that does not exist is an error, unlike a cancelled dialog, which answers
    // null.
    dialogs.folder = folder / "missing";
    EXPECT_TRUE(fails_as_missing(call(plain, "select_pdf_folder", bridge::Json::object())));
}

TEST_F(FileCommandsTest, ReadPdfFileAnswersAnArrayOrAParcel) {
    write_text(folder / "a.pdf", "%PDF-obj");
    EXPECT_EQ(call(plain, "read_pdf_file", {{"path", folder / "a.pdf"}}).json, "[37,80,68,70,45,111,98,106]");
    // The reference object holds a token; the bytes wait in parcels until claimed, here the same
    // eight as above.
    EXPECT_EQ(call(raw, "read_pdf_file", {{"path", folder / "a.pdf"}}).json, R"({"__bytes__":"t0"})");
    EXPECT_EQ(bytes_of(parcels.claim("t0")), (bridge::Bytes{37, 80, 68, 70, 45, 111, 98, 106}));
    EXPECT_TRUE(fails_as_missing(call(raw, "read_pdf_file", {{"path", folder / "b.pdf"}})));
}

TEST_F(FileCommandsTest, SavePdfFileWritesWhereTheDialogSays) {
    // Cancelling is not a failure: the command answers false, and the dialog has still been given
    // its options.
    EXPECT_EQ(call(plain, "save_pdf_file", {{"bytes", {1, 2}}}).json, "false");
    EXPECT_EQ(dialogs.last_spec.proposed_name, "concatenated.pdf");
    EXPECT_EQ(dialogs.last_spec.filter_label, "PDF");
    EXPECT_EQ(dialogs.last_spec.filter_pattern, "*.pdf");
    EXPECT_EQ(dialogs.last_spec.default_extension, "pdf");

    dialogs.save = folder / "out.pdf";
    EXPECT_EQ(call(plain, "save_pdf_file", {{"bytes", bridge::Json::array()}}).json, "true");
    EXPECT_EQ(read_text(folder / "out.pdf"), "");
    // The token stands in for the bytes 65 and 66, the letters AB, which go into the file that was
    // empty after the step before.
    const std::string token = *parcels.park({65, 66});
    EXPECT_EQ(call(raw, "save_pdf_file", {{"bytes", bridge::parcel_reference(token)}}).json, "true");
    EXPECT_EQ(read_text(folder / "out.pdf"), "AB");
}

TEST_F(FileCommandsTest, ArgumentErrorsComeBeforeAnyDialogOrDisk) {
    write_text(folder / "a.pdf", "old");
    const std::string path = folder / "a.pdf";
    struct Case {
        const char* command;
        bridge::Json args;
        std::string text;
    };
    // 256 is one above what a byte holds. The token t9 was never handed out, as parcels counts up
    // from t0 and nothing is parked here. The overwrite row with a real path lacks its bytes, and
    // the file must keep its old content.
    const std::vector<Case> cases = {
        {"save_pdf_file",
         {{"bytes", {1, 256}}},
         "invalid args `bytes` for command `save_pdf_file`: invalid value: integer `256`, expected u8"},
        {"save_pdf_file",
         {{"bytes", bridge::parcel_reference("t9")}},
         "invalid args `bytes` for command `save_pdf_file`: invalid value: byte parcel \"t9\", expected a byte "
         "parcel that is still waiting"},
        {"overwrite_pdf_file",
         {{"bytes", {1}}},
         "invalid args `path` for command `overwrite_pdf_file`: command overwrite_pdf_file missing required key path"},
        {"overwrite_pdf_file",
         {{"path", path}},
         "invalid args `bytes` for command `overwrite_pdf_file`: command overwrite_pdf_file missing required key "
         "bytes"},
        {"delete_pdf_file",
         {{"path", 5}},
         "invalid args `path` for command `delete_pdf_file`: invalid type: integer `5`, expected a string"},
        {"read_pdf_folder", bridge::Json::object(),
         "invalid args `path` for command `read_pdf_folder`: command read_pdf_folder missing required key path"},
    };
    for (const Case& c : cases) {
        auto answer = call(raw, c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, bridge::Json(c.text).dump()) << c.command;
    }
    EXPECT_EQ(dialogs.opened, 0);
    EXPECT_EQ(read_text(path), "old");
}

TEST_F(FileCommandsTest, OverwriteAndDeleteChangeTheFileAtThePath) {
    const std::string path = folder / "a.pdf";
    write_text(path, "old content");
    // The bytes spell new, and the 11 bytes of the old content must go entirely: the listing below
    // shows size 3.
    EXPECT_EQ(call(plain, "overwrite_pdf_file", {{"path", path}, {"bytes", {110, 101, 119}}}).json, "null");
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(call(plain, "read_pdf_folder", {{"path", folder.path()}}).json,
              bridge::Json::array({{{"name", "a.pdf"}, {"path", path}, {"size", 3}}}).dump());
    EXPECT_EQ(call(plain, "delete_pdf_file", {{"path", path}}).json, "null");
    EXPECT_TRUE(fails_as_missing(call(plain, "delete_pdf_file", {{"path", path}})));
}

// The limit is 2 x 1024 x 1024 x 1024 = 2147483648 bytes, and the file is one byte longer. The
// uintmax_t factor makes the product at least 64 bits wide; in a 32-bit int it would overflow.
TEST_F(FileCommandsTest, AFileLargerThanThePageCanHoldIsRefused) {
    const std::string path = folder / "huge.pdf";
    write_text(path, "");
    // Sparse: the size is there without the bytes.
    std::filesystem::resize_file(path, std::uintmax_t{2} * 1024 * 1024 * 1024 + 1);
    EXPECT_EQ(call(raw, "read_pdf_file", {{"path", path}}).json,
              bridge::Json(path + " is too large to open: 2147483649 bytes, at most 2147483648").dump());
}

TEST_F(FileCommandsTest, APathWithANulIsRefusedByEveryCommandThatTakesOne) {
    write_text(folder / "victim.pdf", "keep");
    // The explicit length carries the string past its NUL. A system call given this path would
    // stop at the NUL and act on victim.pdf, the file that must survive.
    const std::string cut = folder / std::string("victim.pdf\0.txt", 16);
    for (const char* command : {"read_pdf_file", "delete_pdf_file", "overwrite_pdf_file", "read_pdf_folder"}) {
        auto answer = call(raw, command, {{"path", cut}, {"bytes", {1}}});
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_EQ(answer.json,
                  bridge::Json("invalid args `path` for command `" + std::string(command) +
                               "`: invalid value: a path with a NUL character, expected a path without one")
                      .dump());
    }
    EXPECT_EQ(read_text(folder / "victim.pdf"), "keep");
}

TEST_F(FileCommandsTest, OverwriteAndDeleteRefuseAFileThatChangedSinceThePageReadIt) {
    const std::string path = folder / "a.pdf";
    const std::string other = folder / "other.pdf";
    write_text(path, "%PDF- 1 0 obj as read");
    write_text(other, "another file of the user");
    const std::string changed = bridge::Json(path + " changed on disk since it was read").dump();

    // Another program saves the file after the page read it: its edit must survive.
    ASSERT_TRUE(call(raw, "read_pdf_file", {{"path", path}}).ok);
    write_text(path, "%PDF- 1 0 obj edited elsewhere");
    EXPECT_EQ(call(raw, "overwrite_pdf_file", {{"path", path}, {"bytes", {1}}}).json, changed);
    // The refused overwrite must not refresh the record, or this delete would pass and lose the
    // edit.
    EXPECT_EQ(call(raw, "delete_pdf_file", {{"path", path}}).json, changed);
    EXPECT_EQ(read_text(path), "%PDF- 1 0 obj edited elsewhere");

    // Read again, the page may rewrite it, and then again, since it knows what it wrote.
    ASSERT_TRUE(call(raw, "read_pdf_file", {{"path", path}}).ok);
    EXPECT_EQ(call(raw, "overwrite_pdf_file", {{"path", path}, {"bytes", {110}}}).json, "null");
    // No read in between: a successful overwrite renews the record with what it wrote. The bytes
    // spell %PDF-obj.
    EXPECT_EQ(call(raw, "overwrite_pdf_file", {{"path", path}, {"bytes", {37, 80, 68, 70, 45, 111, 98, 106}}}).json,
              "null");
    EXPECT_EQ(read_text(path), "%PDF-obj");

    // Another file moved to the path (as a save by renaming does): it is left as it is. (A link
    // put in its place counts as another file too: see the file identity tests.)
    ASSERT_TRUE(call(raw, "read_pdf_file", {{"path", path}}).ok);
    write_text(folder / "moved.pdf", "%PDF- moved here by another program");
    // The name stays the same while the file behind it is another, so the path alone cannot show
    // the change.
    std::filesystem::rename(native_path(folder / "moved.pdf"), native_path(path));
    EXPECT_EQ(call(raw, "overwrite_pdf_file", {{"path", path}, {"bytes", {1}}}).json, changed);
    EXPECT_EQ(call(raw, "delete_pdf_file", {{"path", path}}).json, changed);
    EXPECT_EQ(read_text(path), "%PDF- moved here by another program");

    // A file the page never read (a whole file from a folder listing) is deleted as it is.
    EXPECT_EQ(call(raw, "delete_pdf_file", {{"path", other}}).json, "null");
}

TEST(FileCommands, ArgumentErrorsComeInTableOrderBeforeAnyEffect) {
    bridge::Dispatcher dispatcher([](std::string_view, const bridge::CallContext&) { return true; });
    // The dialogs throw, so a command that asked for one before checking its arguments would not
    // give the expected text.
    add_file_commands(dispatcher, []() -> shell::Dialogs& { throw std::logic_error("no dialog may open"); });
    auto run = [&](const char* name, const char* args) {
        bridge::Response answer;
        dispatcher.dispatch(name, bridge::Json::parse(args), bridge::CallContext{"main", bridge::PageKind::local, {}},
                            [&](bridge::Response response) { answer = std::move(response); });
        return answer;
    };
    EXPECT_EQ(
        run("overwrite_pdf_file", R"({"bytes":[1]})").json,
        R"("invalid args `path` for command `overwrite_pdf_file`: command overwrite_pdf_file missing required key path")");
    // The path names nothing on disk, yet the answer is about the missing bytes: the arguments are
    // decoded before the file is looked for.
    EXPECT_EQ(
        run("overwrite_pdf_file", R"({"path":"/nonexistent/x"})").json,
        R"("invalid args `bytes` for command `overwrite_pdf_file`: command overwrite_pdf_file missing required key bytes")");
    EXPECT_EQ(run("save_pdf_file", R"({"bytes":[1,256]})").json,
              R"("invalid args `bytes` for command `save_pdf_file`: invalid value: integer `256`, expected u8")");
    EXPECT_EQ(run("greet", R"({"name":""})").json, bridge::Json(greeting("")).dump());
    // rfind with position 0 can match at the start only, so this is a prefix test: an empty name
    // leaves nothing between the space and the exclamation mark.
    EXPECT_EQ(greeting("").rfind("Hello, !", 0), 0U);
}

}  // namespace
}  // namespace leafdock::commands
