#include "commands/folder_scan.hpp"

#include <algorithm>

#include "commands/file_entry.hpp"
#include "commands/file_system.hpp"
#include "commands/path_text.hpp"
#include "common/utf8.hpp"

namespace leafdock::commands {

Result<std::vector<PdfFileInfo>> scan_pdf_folder(const std::string& folder) {
    // Paths reach the page as JSON text: a path that is not UTF-8 would come back repaired and
    // name another file, or none.
    if (!text::is_valid_utf8(folder)) {
        return make_error("The folder's path is not valid UTF-8, so its files cannot be named: " +
                          text::to_valid_utf8(folder));
    }
    // The name rules are checked before the file is queried: they cost nothing, and an entry
    // they reject would be left out whatever the query said.
    auto listed = fs::list_regular_files(
        folder, [](std::string_view name) { return has_pdf_extension(name) && text::is_valid_utf8(name); });
    if (!listed) {
        return listed.error();
    }
    // Sorted before the paths are made, so that the sort moves the smaller records.
    // std::string compares as unsigned char, which is UTF-8 byte order.
    std::stable_sort(listed->begin(), listed->end(),
                     [](const fs::ListedFile& a, const fs::ListedFile& b) { return a.name < b.name; });
    const char separator = fs::path_separator();
    std::vector<PdfFileInfo> files;
    files.reserve(listed->size());
    for (auto& entry : *listed) {
        std::string path = join_entry_path(folder, entry.name, separator);
        files.push_back({std::move(entry.name), std::move(path), entry.size});
    }
    return files;
}

bridge::Json to_json(const std::vector<PdfFileInfo>& files) {
    bridge::Json list = bridge::Json::array();
    for (const auto& file : files) {
        list.push_back(file_entry_json(file.name, file.path, file.size));
    }
    return list;
}

}  // namespace leafdock::commands
