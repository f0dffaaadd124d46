/*
 * Checks which entries of a folder scan_pdf_folder returns, in what order, with what path text and
 * size, and which folders it refuses. The fixture fills a fresh temporary folder with PDF names,
 * near misses, links, a subfolder and a pipe, and the TEST_F cases scan that folder. The plain
 * tests build smaller folders of their own for paths that are not UTF-8, empty folders and system
 * errors.
 */
#include "commands/folder_scan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_folder.hpp"

namespace leafdock::commands {
namespace {

using testing::TempFolder;
using testing::write_text;

std::vector<std::string> names_of(const std::vector<PdfFileInfo>& files) {
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.name);
    }
    return names;
}

class FolderScanTest : public ::testing::Test {
protected:
    FolderScanTest() {
        for (const char* name :
             {"b.pdf", "C.PDF", "a.pdf", "notes.txt", ".pdf", ".hidden.pdf", "report.PDF", "c..Pdf", "e.pdf.bak",
              "f.pd", "g.pdfx", "Zebra.pdf", "\xC3\x84rger.pdf", "a10.pdf", "a2.pdf", "bad\xFF.pdf"}) {
            write_text(folder / name, "12345678");
        }
        // Replaces the eight bytes written in the loop, so that one listed file has size 0.
        write_text(folder / "a.pdf", "");
        std::filesystem::create_directory(folder / "d.pdf");
        write_text(folder / "d.pdf/inner.pdf", "x");
        // A relative target is resolved from the folder that holds the link, so these links behave
        // the same whatever the working directory is.
        symlink("b.pdf", (folder / "link.pdf").c_str());
        symlink("d.pdf", (folder / "folder-link.pdf").c_str());
        symlink("missing", (folder / "dangling.pdf").c_str());
        mkfifo((folder / "pipe.pdf").c_str(), 0600);
    }

    TempFolder folder;
};

TEST_F(FolderScanTest, ListsTheRegularPdfFilesSortedByTheirUtf8Bytes) {
    auto files = scan_pdf_folder(folder.path());
    ASSERT_TRUE(files) << files.error().message;
    // Bytes decide the order: "." (2E) sorts before digits, digits before capitals, capitals
    // before small letters, and the C3 of the umlaut comes last. So a.pdf precedes a10.pdf, and
    // a10.pdf precedes a2.pdf because "1" is below "2". The name with the byte FF is not valid
    // UTF-8 and is left out.
    EXPECT_EQ(names_of(*files),
              (std::vector<std::string>{".hidden.pdf", "C.PDF", "Zebra.pdf", "a.pdf", "a10.pdf", "a2.pdf", "b.pdf",
                                        "c..Pdf", "link.pdf", "report.PDF", "\xC3\x84rger.pdf"}));
    for (const auto& file : *files) {
        EXPECT_EQ(file.path, folder.path() + "/" + file.name);
        // A link reports the size of the file it reads (b.pdf's 8 bytes), not its own 5.
        const std::uint64_t size = file.name == "a.pdf" ? 0 : 8;
        EXPECT_EQ(file.size, size) << file.name;
    }
}

TEST_F(FolderScanTest, KeepsTheFolderTextAsGiven) {
    // Both texts name the fixture's folder, and the paths must begin with the text as given:
    // "/d.pdf/.." is not folded away, and a trailing slash gets no second one.
    for (const std::string& text : {folder.path() + "/", folder.path() + "/d.pdf/.."}) {
        auto files = scan_pdf_folder(text);
        ASSERT_TRUE(files) << text;
        const std::string separator = text.ends_with('/') ? "" : "/";
        EXPECT_EQ(files->front().path, text + separator + ".hidden.pdf");
    }
}

TEST(FolderScan, RefusesAFolderWhosePathIsNotUtf8) {
    // Listed with its bad bytes replaced, "\xE9t\xE9/x.pdf" would come back as a path naming the
    // folder "\uFFFDt\uFFFD", which may well exist and hold another x.pdf.
    TempFolder folder;
    const std::string latin1 = folder / "\xE9t\xE9";
    // EF BF BD is U+FFFD in UTF-8, so this real folder bears exactly the name that the other one
    // turns into once its bad bytes are replaced.
    const std::string look_alike = folder / "\xEF\xBF\xBDt\xEF\xBF\xBD";
    for (const std::string& path : {latin1, look_alike}) {
        std::filesystem::create_directory(path);
        write_text(path + "/x.pdf", "");
    }
    auto files = scan_pdf_folder(latin1);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message,
              "The folder's path is not valid UTF-8, so its files cannot be named: " + look_alike);
    EXPECT_EQ(scan_pdf_folder(look_alike).value().front().path, look_alike + "/x.pdf");
}

TEST(FolderScan, AnEmptyFolderGivesAnEmptyList) {
    TempFolder folder;
    auto files = scan_pdf_folder(folder.path());
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->empty());
    EXPECT_EQ(to_json(*files).dump(), "[]");
}

TEST(FolderScan, FailsWithTheSystemsTextWhenTheFolderCannotBeListed) {
    TempFolder folder;
    write_text(folder / "file.pdf", "");
    struct Case {
        std::string path;
        const char* text;
    };
    // An empty path fails like a missing folder and is not taken for the working directory.
    for (const Case& c : {Case{folder / "missing", "No such file or directory (os error 2)"},
                          Case{folder / "file.pdf", "Not a directory (os error 20)"},
                          Case{"", "No such file or directory (os error 2)"}}) {
        auto files = scan_pdf_folder(c.path);
        ASSERT_FALSE(files) << c.path;
        EXPECT_EQ(files.error().message, c.text);
    }
}

}  // namespace
}  // namespace leafdock::commands
