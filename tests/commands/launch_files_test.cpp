/*
 * Follows command-line arguments on their way to the page: file URIs become local paths, arguments
 * are split into options and files, the files become absolute paths, and the launch_files command
 * answers with those it can read. A file argument that yields no usable path stays in the list as
 * nullopt, which keeps the order and lets the command count it. The first three tests work on text
 * alone, while the last uses a real folder and a dispatcher.
 */
#include "commands/launch_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_folder.hpp"

namespace leafdock::commands {
namespace {

using testing::TempFolder;
using testing::write_text;
using Paths = std::vector<std::optional<std::string>>;

TEST(LaunchFiles, FileUrisNameTheirLocalPath) {
    // A decoded %2F would split one name into two path parts and a %00 would cut a C string short,
    // so both give no path. A "?" stays part of the name, but a "#" fragment is refused. The
    // escape %ff gives a raw byte here; it is launch_file_paths that turns a path which is not
    // UTF-8 into nullopt.
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {"file:///home/ann/a.pdf", "/home/ann/a.pdf"},
        {"FILE:///a%20b%2epdf", "/a b.pdf"},
        {"file://localhost/a.pdf", "/a.pdf"},
        {"file://LocalHost/a.pdf", "/a.pdf"},
        {"file:///%C3%84rger.pdf", "/\xC3\x84rger.pdf"},
        {"file:///a?b.pdf", "/a?b.pdf"},
        {"file:///bad%ff.pdf", "/bad\xFF.pdf"},
        {"file:///", "/"},
        {"file://server/share/a.pdf", std::nullopt},
        {"file://localhost", std::nullopt},
        {"file:///a.pdf#page=2", std::nullopt},
        {"file:///a%00.pdf", std::nullopt},
        {"file:///a%2Fb.pdf", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz.pdf", std::nullopt},
        {"file:/a.pdf", std::nullopt},
        {"http://host/a.pdf", std::nullopt},
    };
    for (const auto& [uri, path] : cases) {
        EXPECT_EQ(path_of_file_uri(uri), path) << uri;
    }
}

TEST(LaunchFiles, DoubleDashEndsTheOptionsAndEverythingAfterItIsAFile) {
    struct Case {
        std::vector<std::string> arguments;
        CommandLine split;
    };
    // Before the marker, an argument that starts with a dash is an option, a lone "-" included,
    // and options may stand between files. The first "--" goes into neither list, and a second one
    // is a file name. Only the exact text ends the options: after "---" or "-- " the splitting
    // goes on as before.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--automation", "a.pdf", "-x", "b.pdf"}, {{"--automation", "-x"}, {"a.pdf", "b.pdf"}}},
        {{"-dash.pdf", "-"}, {{"-dash.pdf", "-"}, {}}},
        {{"--"}, {}},
        {{"--", "--"}, {{}, {"--"}}},
        {{"--automation", "--", "--automation", "-dash.pdf", "-", ""},
         {{"--automation"}, {"--automation", "-dash.pdf", "-", ""}}},
        {{"a.pdf", "---", "-- ", "--=x", "b.pdf"}, {{"---", "-- ", "--=x"}, {"a.pdf", "b.pdf"}}},
    };
    for (const Case& c : cases) {
        const CommandLine split = split_command_line(c.arguments);
        EXPECT_EQ(split.options, c.split.options) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(split.files, c.split.files) << ::testing::PrintToString(c.arguments);
    }
}

TEST(LaunchFiles, TheFileArgumentsBecomeAbsolutePathsInOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::string working_directory;
        Paths paths;
    };
    // Leading "./" parts are dropped, but ".." stays, because sub may be a link and folding
    // "sub/.." could then name another file. Without a working directory a relative argument has
    // no path, while an absolute one is unaffected. An empty argument becomes "/work/", the folder
    // itself.
    const std::vector<Case> cases = {
        {{}, "/work", {}},
        {{"a.pdf", "/abs/b.pdf", "sub/c.pdf"}, "/work", {"/work/a.pdf", "/abs/b.pdf", "/work/sub/c.pdf"}},
        {{"--automation", "-x", "-", "--", "a.pdf"}, "/work", {"/work/a.pdf"}},
        {{"-dash.pdf"}, "/work", {}},
        {{"--", "-dash.pdf"}, "/work", {"/work/-dash.pdf"}},
        {{"a.pdf", "--", "--", "-", "--automation", "/abs/-b.pdf", "file:///x/-c.pdf"},
         "/work",
         {"/work/a.pdf", "/work/--", "/work/-", "/work/--automation", "/abs/-b.pdf", "/x/-c.pdf"}},
        {{"./a.pdf", "././a.pdf", "../a.pdf", "sub/../a.pdf"},
         "/work",
         {"/work/a.pdf", "/work/a.pdf", "/work/../a.pdf", "/work/sub/../a.pdf"}},
        {{"a.pdf"}, "/", {"/a.pdf"}},
        {{"a.pdf", "/abs/b.pdf"}, "", {std::nullopt, "/abs/b.pdf"}},
        {{"file:///x/a%20b.pdf", "file://elsewhere/a.pdf"}, "/work", {"/x/a b.pdf", std::nullopt}},
        // The page gets paths as JSON text: one that is not UTF-8 would come back as another path.
        {{"bad\xFF.pdf", "/abs/\xC3\x84.pdf", "file:///bad%FF.pdf"},
         "/work",
         {std::nullopt, "/abs/\xC3\x84.pdf", std::nullopt}},
        {{"a.pdf"}, "/w\xFFrk", {std::nullopt}},
        {{""}, "/work", {"/work/"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launch_file_paths(c.arguments, c.working_directory), c.paths)
            << ::testing::PrintToString(c.arguments);
    }
}

TEST(LaunchFiles, AnswersTheRegularFilesAndCountsTheRest) {
    TempFolder folder;
    write_text(folder / "a.pdf", "%PDF");
    write_text(folder / "notes.txt", "hello");
    std::filesystem::create_directory(folder / "dir.pdf");
    mkfifo((folder / "pipe.pdf").c_str(), 0600);
    symlink("a.pdf", (folder / "link.pdf").c_str());
    symlink("missing", (folder / "dangling.pdf").c_str());

    bridge::Dispatcher dispatcher([](std::string_view, const bridge::CallContext&) { return false; });
    // Of the nine arguments, "--automation" is an option and is not counted. notes.txt, the link
    // and a.pdf are regular files, whatever their extension. The folder, the pipe, the missing
    // file, the dangling link and the URI with a foreign host make up the 5 unreadable ones.
    add_launch_file_commands(dispatcher,
                             launch_file_paths({"notes.txt", "--automation", "dir.pdf", "pipe.pdf", "missing.pdf",
                                                folder / "link.pdf", "dangling.pdf", "a.pdf", "file://elsewhere/a.pdf"},
                                               folder.path()));
    bridge::Response answer;
    // The checks read answer right after this call, so the command has to respond before dispatch
    // returns.
    dispatcher.dispatch("launch_files", bridge::Json::object(),
                        bridge::CallContext{"main", bridge::PageKind::local, {}},
                        [&](bridge::Response response) { answer = std::move(response); });
    // The path is spliced into the expected JSON without escaping, so the comparison holds only
    // for a folder path with no quotes or backslashes.
    const std::string& at = folder.path();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, R"({"files":[{"name":"notes.txt","path":")" + at + R"(/notes.txt","size":5},)" +
                               R"({"name":"link.pdf","path":")" + at + R"(/link.pdf","size":4},)" +
                               R"({"name":"a.pdf","path":")" + at + R"(/a.pdf","size":4}],"unreadable":5})");
}

}  // namespace
}  // namespace leafdock::commands
