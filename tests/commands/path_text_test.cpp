/*
 * Checks the text helpers that join a folder and an entry, recognise a PDF name and take the file
 * name off a path. The separator is an argument, so Windows and POSIX forms are both tested on one
 * platform, and no file needs to exist.
 */
#include "commands/path_text.hpp"

#include <gtest/gtest.h>

namespace leafdock::commands {
namespace {

TEST(PathText, JoinsAnEntryWithOneSeparatorUnlessTheFolderEndsInOne) {
    struct Case {
        const char* folder;
        char separator;
        const char* path;
    };
    // Only the separator passed in counts as an ending, so "docs\" joined with a slash still gets
    // one. Separators already in the folder are not converted: "C:/Docs" becomes "C:/Docs\a.pdf".
    for (const Case& c :
         {Case{"/docs", '/', "/docs/a.pdf"}, Case{"/docs/", '/', "/docs/a.pdf"}, Case{"/", '/', "/a.pdf"},
          Case{"C:\\", '\\', "C:\\a.pdf"}, Case{"C:\\Docs", '\\', "C:\\Docs\\a.pdf"},
          Case{"C:\\Docs\\", '\\', "C:\\Docs\\a.pdf"}, Case{"C:/Docs", '\\', "C:/Docs\\a.pdf"},
          Case{"docs\\", '/', "docs\\a.pdf"}, Case{"./x/..", '/', "./x/../a.pdf"}}) {
        EXPECT_EQ(join_entry_path(c.folder, "a.pdf", c.separator), c.path) << c.folder;
    }
}

TEST(PathText, KnowsAPdfByItsThreeLetterExtensionInAnyCase) {
    for (const char* name : {"a.pdf", "B.PDF", "c..Pdf", "x.y.pDf", "..pdf", " .pdf"}) {
        EXPECT_TRUE(has_pdf_extension(name)) << name;
    }
    // A leading dot alone starts a name and not an extension, so ".pdf" is refused, while "..pdf"
    // above has the stem "." and passes.
    for (const char* name : {".pdf", "d.pdfx", "e.pdf.bak", "f.pd", "pdf", "g.", "h.pdf ", "i.p df", ""}) {
        EXPECT_FALSE(has_pdf_extension(name)) << name;
    }
}

TEST(PathText, NamesAFileByWhatFollowsTheLastSeparator) {
    struct Case {
        const char* path;
        char separator;
        const char* name;
    };
    // A path that ends in the separator has an empty name, and one that lacks the separator is
    // returned whole.
    for (const Case& c : {Case{"/docs/a.pdf", '/', "a.pdf"}, Case{"a.pdf", '/', "a.pdf"}, Case{"/a.pdf", '/', "a.pdf"},
                          Case{"/docs/", '/', ""}, Case{"", '/', ""}, Case{"C:\\Docs\\a.pdf", '\\', "a.pdf"},
                          Case{"C:\\Docs\\a.pdf", '/', "C:\\Docs\\a.pdf"}, Case{"/x\\y/a\\b.pdf", '/', "a\\b.pdf"},
                          Case{"/x\\y/a\\b.pdf", '\\', "b.pdf"}}) {
        EXPECT_EQ(file_name_of(c.path, c.separator), c.name) << c.path;
    }
}

}  // namespace
}  // namespace leafdock::commands
