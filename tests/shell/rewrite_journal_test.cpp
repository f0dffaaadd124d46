#include "shell/rewrite_journal.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/atomic_replace.hpp"
#include "shell/posix/rewrite_journal.hpp"
#include "support/stale_temporaries.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::shell {
namespace {

using testing::entries_of;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : entries_of(folder)) {
        if (document_temporaries().matches(name)) {
            names.push_back(name);
        }
    }
    return names;
}

// A rewrite killed with SIGKILL leaves its temporary file, and a .trashinfo it claimed before the
// previous version arrived under it; the next start removes both at once, without waiting for the
// file to age. What a writer still running left stays, and so does its note.
TEST(RewriteJournal, TheNextStartRemovesWhatAKilledRewriteLeftAndNothingOfARunningOnes) {
    const TempFolder folder;
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1);
    const std::string killed_folder = folder / "killed";
    const std::string running_folder = folder / "running";
    const std::string info_folder = folder / "share/Trash/info";
    for (const std::string& made : {killed_folder, running_folder, info_folder}) {
        std::filesystem::create_directories(made);
    }
    write_text(killed_folder + "/a.pdf", "old");
    write_text(running_folder + "/b.pdf", "old");
    const std::string orphan = info_folder + "/a.pdf.trashinfo";
    constexpr rlim_t kStopAt = rlim_t{64} * 1024;
    const std::vector<std::uint8_t> large(std::size_t{1} << 20, 7);

    testing::StoppedWriter killed(
        [&] {
            // Killed between claiming a name in the trash and putting the old version under it.
            RewriteNote note;
            note.trash_info(orphan);
            write_text(orphan, "[Trash Info]\n");
            static_cast<void>(atomic_replace(killed_folder + "/a.pdf", large, document_replace()));
        },
        kStopAt);
    testing::StoppedWriter running(
        [&] { static_cast<void>(atomic_replace(running_folder + "/b.pdf", large, document_replace())); }, kStopAt);
    ASSERT_TRUE(killed.stopped());
    ASSERT_TRUE(running.stopped());
    killed.kill_now();
    ASSERT_EQ(temporaries_in(killed_folder).size(), 1U);
    ASSERT_EQ(temporaries_in(running_folder).size(), 1U);
    ASSERT_TRUE(std::filesystem::exists(orphan));

    sweep_interrupted_rewrites();
    EXPECT_EQ(entries_of(killed_folder), std::vector<std::string>{"a.pdf"});
    EXPECT_EQ(read_text(killed_folder + "/a.pdf"), "old");
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_EQ(temporaries_in(running_folder).size(), 1U);
    const std::string journal = read_text(folder / "state/leafdock/rewrites");
    EXPECT_EQ(journal.find(killed_folder), std::string::npos) << journal;
    EXPECT_NE(journal.find(running_folder), std::string::npos) << journal;

    running.kill_now();
    sweep_interrupted_rewrites();
    EXPECT_EQ(entries_of(running_folder), std::vector<std::string>{"b.pdf"});
    EXPECT_EQ(read_text(folder / "state/leafdock/rewrites"), "");
}

}  // namespace
}  // namespace leafdock::shell
