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
    for (const char* name : {".pdf", "d.pdfx", "e.pdf.bak", "f.pd", "pdf", "g.", "h.pdf ", "i.p df", ""}) {
        EXPECT_FALSE(has_pdf_extension(name)) << name;
    }
}

TEST(PathText, ValidatesAndRepairsUtf8) {
    struct Case {
        std::string text;
        bool valid;
        std::string repaired;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    for (const Case& c : {
             Case{"plain.pdf", true, "plain.pdf"},
             Case{"\xC3\x84rger.pdf", true, "\xC3\x84rger.pdf"},
             Case{"\xF0\x9F\x93\x84", true, "\xF0\x9F\x93\x84"},
             Case{"a\xFF"
                  "b",
                  false, "a" + fffd + "b"},
             Case{"\xC0\xAF", false, fffd + fffd},                        // overlong
             Case{"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
             Case{"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // beyond U+10FFFF
             Case{"\xE2\x82"
                  "x",
                  false, fffd + "x"},  // cut short: one replacement
             Case{"end\xF0\x9F\x93", false, "end" + fffd},
             Case{"/tmp/\xE9t\xE9/a.pdf", false, "/tmp/" + fffd + "t" + fffd + "/a.pdf"},
         }) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
        EXPECT_EQ(replace_invalid_utf8(c.text), c.repaired) << c.text;
    }
}

}  // namespace
}  // namespace leafdock::commands
