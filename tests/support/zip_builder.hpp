/*
 * Builds a zip archive in memory with libzip, so no file is needed. Entries are added in order to
 * an archive backed by a memory source; closing the archive writes it into that source, from which
 * the bytes are read back.
 */
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace leafdock::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    std::optional<std::uint32_t> unix_mode = std::nullopt;
};

// An archive as a packaging tool writes it, built in memory; names ending in "/" are folders.
inline std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, nullptr);
    EXPECT_NE(archive, nullptr);
    // Closing the archive drops its reference to the source; this extra one keeps the written
    // bytes readable until zip_source_free.
    zip_source_keep(memory);
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = 0;
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer is not copied here but read at zip_close, so the entries must live until
            // then.
            zip_source_t* content = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), content, ZIP_FL_ENC_UTF_8);
        }
        EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
        // The mode goes into the upper 16 bits: 0100755 is 0x81ED and is stored as 0x81ED0000.
        if (entry.unix_mode) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             *entry.unix_mode << 16U);
        }
    }
    EXPECT_EQ(zip_close(archive), 0);
    std::vector<std::uint8_t> bytes;
    zip_stat_t stat{};
    if (zip_source_stat(memory, &stat) == 0 && zip_source_open(memory) == 0) {
        bytes.resize(stat.size);
        EXPECT_EQ(zip_source_read(memory, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return bytes;
}

}  // namespace leafdock::testing
