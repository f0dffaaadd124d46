#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bridge/byte_parcels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"

namespace leafdock::commands {

// The files the user dropped onto the window. The web view gives the page none of a desktop
// drop's files (WebKitGTK 2.50), so the page asks for them here; it names a drop and an index,
// never a path, so it can read nothing but what the user dropped. Main thread only.
class DroppedFiles {
public:
    // A page takes a drop and reads its files at once; older drops only hold on to paths.
    static constexpr std::size_t kRecentDrops = 8;

    struct Drop {
        std::uint32_t id = 0;
        std::vector<std::string> paths;
    };

    // Replaces the drop nobody took yet, so that a later take never answers an earlier drop.
    void dropped(std::vector<std::string> paths);

    // Hands out the current drop under a new id and leaves an empty one in its place.
    Drop take();

    [[nodiscard]] std::optional<std::string> path(std::uint32_t drop, std::uint32_t index) const;

private:
    std::vector<std::string> current_;
    std::deque<Drop> recent_;
    std::uint32_t last_id_ = 0;
};

// take_dropped_files and read_dropped_file. With `parcels`, file contents are answered as a
// parcel, as read_pdf_file answers them; without, as a JSON array.
// How the commands above look to the page.
std::vector<bridge::Signature> dropped_file_command_signatures();

void add_dropped_file_commands(bridge::Dispatcher& dispatcher, DroppedFiles& drops,
                               bridge::ByteParcels* parcels = nullptr);

}  // namespace leafdock::commands
