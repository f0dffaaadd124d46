/*
 * Checks the helpers around file dialogs: completing a typed name, a file pattern that ignores
 * case, and dialogs that take their answers from files in a folder.
 */
#include <gtest/gtest.h>

#include "shell/default_extension.hpp"
#include "shell/scripted_dialogs.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::shell {
namespace {

TEST(DefaultExtension, IsAddedToANameTypedWithoutOne) {
    struct Case {
        const char* typed;
        const char* result;
    };
    // Only the last part of the path counts, so the dot in out.d is no extension; neither is a
    // leading dot, and a path ending in a slash stays unchanged.
    for (const Case& c : {Case{"/out/report", "/out/report.pdf"}, Case{"/out/report.pdf", "/out/report.pdf"},
                          Case{"/out/report.PDF", "/out/report.PDF"}, Case{"/out/report.txt", "/out/report.txt"},
                          Case{"/out/.hidden", "/out/.hidden.pdf"}, Case{"/out.d/report", "/out.d/report.pdf"},
                          Case{"C:\\out.d\\report", "C:\\out.d\\report.pdf"}, Case{"/out/", "/out/"}}) {
        EXPECT_EQ(with_default_extension(c.typed, "pdf"), c.result) << c.typed;
    }
}

TEST(FileFilter, MatchesLettersInEitherCase) {
    EXPECT_EQ(case_insensitive_glob("*.pdf"), "*.[pP][dD][fF]");
    EXPECT_EQ(case_insensitive_glob("a1_?.x"), "[aA]1_?.[xX]");
    EXPECT_EQ(case_insensitive_glob(""), "");
}

TEST(ScriptedDialogs, AnswerTheFilesOfTheirFolderWhenTheyWouldOpen) {
    testing::TempFolder folder;
    auto dialogs = make_scripted_dialogs(folder.path());
    const SaveDialogOptions save{"concatenated.pdf", "PDF", "*.pdf", "pdf"};
    // Without an answer file the result is nothing. The files are read at each call, so the same
    // object answers differently once they are written.
    EXPECT_EQ(dialogs->pick_folder(), std::nullopt);
    EXPECT_EQ(dialogs->pick_save_path(save), std::nullopt);

    testing::write_text(folder / "folder", "/data/my folder\n");
    testing::write_text(folder / "save", "/data/joined");
    EXPECT_EQ(dialogs->pick_folder(), "/data/my folder");
    EXPECT_EQ(dialogs->pick_save_path(save), "/data/joined.pdf");

    // A Windows line end is cut off like the plain newline above.
    testing::write_text(folder / "folder", "/elsewhere\r\n");
    EXPECT_EQ(dialogs->pick_folder(), "/elsewhere");
}

}  // namespace
}  // namespace leafdock::shell
