#include "shell/trash.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/atomic_replace.hpp"
#include "shell/posix/trash_folder.hpp"
#include "support/as_nobody.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::shell {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

constexpr int kSkipped = 77;

// Runs `work` in a child with a mount namespace of its own, where mounts stay private to it;
// answers the child's exit status: 0 passed, kSkipped when the system allows no such namespace.
int in_own_mounts(const std::function<int()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(kSkipped);
        }
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::size_t entries_in(const std::string& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// GLib reads the user's folders once per process, and ctest runs each test in a process of its own.
void use_home(const TempFolder& folder) {
    std::filesystem::create_directories(folder / "home/.local/share");
    setenv("HOME", (folder / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "home/.local/share").c_str(), 1);
}

TEST(Trash, AFileOfTheHomeVolumeGoesToTheUsersTrashWithItsPlaceAndTime) {
    const TempFolder folder;
    use_home(folder);
    std::filesystem::create_directories(folder / "home/Documents");
    const std::string path = folder / "home/Documents/report.pdf";
    write_text(path, "%PDF- the report");

    ASSERT_EQ(move_to_trash(path).value(), true);
    EXPECT_FALSE(std::filesystem::exists(path));
    const std::string trash = folder / "home/.local/share/Trash";
    EXPECT_EQ(read_text(trash + "/files/report.pdf"), "%PDF- the report");
    const std::string info = read_text(trash + "/info/report.pdf.trashinfo");
    EXPECT_NE(info.find("[Trash Info]\nPath=" + path + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate=2"), std::string::npos) << info;

    // A second file of the same name is kept beside the first, not over it.
    write_text(path, "%PDF- the second");
    ASSERT_EQ(move_to_trash(path).value(), true);
    EXPECT_EQ(read_text(trash + "/files/report.pdf"), "%PDF- the report");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(trash + "/files"), {}), 2);
}

TEST(Trash, AnotherVolumeKeepsDeletedAndReplacedFilesInItsOwnTrash) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a volume needs root";
    }
    const TempFolder folder;
    use_home(folder);
    const std::string image = folder / "volume.img";
    const std::string mounted = folder / "volume";
    std::filesystem::create_directories(mounted);
    const int status = in_own_mounts([&] {
        const std::string make = "truncate -s 8M " + image + " && mkfs.ext4 -q " + image + " && mount -o loop " +
                                 image + " " + mounted + " 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            return kSkipped;
        }
        write_text(mounted + "/scan.pdf", "%PDF- on the stick");
        const auto trashed = move_to_trash(mounted + "/scan.pdf");
        const std::string trash = mounted + "/.Trash-" + std::to_string(getuid());
        const bool found = trashed && *trashed && !std::filesystem::exists(mounted + "/scan.pdf") &&
                           read_text(trash + "/files/scan.pdf") == "%PDF- on the stick" &&
                           read_text(trash + "/info/scan.pdf.trashinfo").find("\nPath=scan.pdf\n") != std::string::npos;
        // A rewrite there keeps the previous version in the same trash, named from the volume's top.
        std::filesystem::create_directories(mounted + "/Scans 2024");
        write_text(mounted + "/Scans 2024/letter.pdf", "%PDF- old letter");
        const bool rewritten =
            atomic_replace(mounted + "/Scans 2024/letter.pdf", bytes_of("%PDF- new letter"), document_replace()).ok() &&
            read_text(mounted + "/Scans 2024/letter.pdf") == "%PDF- new letter" &&
            read_text(trash + "/files/letter.pdf") == "%PDF- old letter" &&
            read_text(trash + "/info/letter.pdf.trashinfo").find("\nPath=Scans%202024/letter.pdf\n") !=
                std::string::npos;
        return found && rewritten ? 0 : 1;
    });
    if (status == kSkipped) {
        GTEST_SKIP() << "no private mounts or loop devices here";
    }
    EXPECT_EQ(status, 0);
}

// The content of the entry in `trash`'s files/ that a .trashinfo in its info/ describes, for each
// such pair; a file without its description or a description without its file shows as such.
std::vector<std::string> kept_versions(const std::string& trash) {
    std::vector<std::string> versions;
    if (!std::filesystem::is_directory(trash + "/files")) {
        return versions;
    }
    for (const auto& entry : std::filesystem::directory_iterator(trash + "/files")) {
        const std::string name = entry.path().filename().string();
        const bool described = std::filesystem::exists(trash + "/info/" + name + ".trashinfo");
        versions.push_back(described ? read_text(entry.path().string()) : "undescribed " + name);
    }
    return versions;
}

// On a volume of its own the previous version goes to the shared .Trash only where root made it, and
// to the user's .Trash-<uid> whenever the shared one cannot be used; however many versions of the
// same name it holds already, one more is kept.
TEST(Trash, AVolumesTrashFallsBackToTheUsersOwnWhereTheSharedOneCannotBeTrusted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a volume needs root";
    }
    const TempFolder folder;
    use_home(folder);
    const std::string image = folder / "volume.img";
    const std::string top = folder / "volume";
    std::filesystem::create_directories(top);
    const std::string user = std::to_string(geteuid());
    const std::string shared = top + "/.Trash";
    const std::string own = top + "/.Trash-" + user;
    const auto give_away = [](const std::string& path) { return chown(path.c_str(), 1234, 1234) == 0; };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string kept_in;
    };
    const std::vector<Case> cases = {
        {"no shared trash", [] {}, own},
        {"a shared trash of root's",
         [&] {
             mkdir(shared.c_str(), 0);
             chmod(shared.c_str(), 01777);
         },
         shared + "/" + user},
        {"a shared trash of another user's",
         [&] {
             mkdir(shared.c_str(), 0);
             chmod(shared.c_str(), 01777);
             give_away(shared);
         },
         own},
        {"a shared trash of another user's, who put her own folder in the user's place",
         [&] {
             mkdir(shared.c_str(), 0);
             chmod(shared.c_str(), 01777);
             give_away(shared);
             mkdir((shared + "/" + user).c_str(), 0700);
             give_away(shared + "/" + user);
         },
         own},
        {"root's shared trash with another user's folder in the user's place",
         [&] {
             mkdir(shared.c_str(), 0);
             chmod(shared.c_str(), 01777);
             mkdir((shared + "/" + user).c_str(), 0700);
             give_away(shared + "/" + user);
         },
         own},
        {"root's shared trash with a file in the user's place",
         [&] {
             mkdir(shared.c_str(), 0);
             chmod(shared.c_str(), 01777);
             write_text(shared + "/" + user, "not a folder");
         },
         own},
        {"a thousand earlier versions of the same name",
         [&] {
             std::filesystem::create_directories(own + "/info");
             std::filesystem::create_directories(own + "/files");
             for (int number = 1; number <= 1000; ++number) {
                 const std::string name = number == 1 ? "letter.pdf" : "letter." + std::to_string(number) + ".pdf";
                 write_text(own + "/info/" + name + ".trashinfo", "[Trash Info]\n");
             }
         },
         own},
    };
    const int status = in_own_mounts([&] {
        const std::string make = "truncate -s 8M " + image + " && mkfs.ext4 -q " + image + " && mount -o loop " +
                                 image + " " + top + " 2>/dev/null";
        if (std::system(make.c_str()) != 0) {
            return kSkipped;
        }
        int failed = 0;
        for (const Case& c : cases) {
            for (const auto& entry : std::filesystem::directory_iterator(top)) {
                if (entry.path().filename() != "lost+found") {
                    std::filesystem::remove_all(entry.path());
                }
            }
            write_text(top + "/letter.pdf", "%PDF- old letter");
            c.make();
            const bool written = atomic_replace(top + "/letter.pdf", bytes_of("%PDF- new"), document_replace()).ok() &&
                                 read_text(top + "/letter.pdf") == "%PDF- new";
            const auto versions = kept_versions(c.kept_in);
            const bool kept = std::count(versions.begin(), versions.end(), "%PDF- old letter") == 1;
            if (!written || !kept) {
                std::cout << c.name << ": " << (written ? "" : "not rewritten, ")
                          << (kept ? "" : "the old version is not in " + c.kept_in) << std::endl;
                ++failed;
            }
        }
        return failed == 0 ? 0 : 1;
    });
    if (status == kSkipped) {
        GTEST_SKIP() << "no private mounts or loop devices here";
    }
    EXPECT_EQ(status, 0);
}

TEST(Trash, AVolumeWithoutATrashLeavesDeletingAndReplacingAsTheyWere) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a volume needs root";
    }
    const TempFolder folder;
    use_home(folder);
    const std::string mounted = folder / "memory";
    std::filesystem::create_directories(mounted);
    const int status = in_own_mounts([&] {
        if (mount("none", mounted.c_str(), "tmpfs", 0, nullptr) != 0) {
            return kSkipped;
        }
        write_text(mounted + "/scan.pdf", "%PDF- in memory");
        const auto trashed = move_to_trash(mounted + "/scan.pdf");
        const bool left = trashed && !*trashed && read_text(mounted + "/scan.pdf") == "%PDF- in memory";
        // A rewrite there just replaces the file, and makes no trash.
        const bool rewritten = atomic_replace(mounted + "/scan.pdf", bytes_of("%PDF- new"), document_replace()).ok() &&
                               read_text(mounted + "/scan.pdf") == "%PDF- new" && entries_in(mounted) == 1;
        return left && rewritten ? 0 : 1;
    });
    if (status == kSkipped) {
        GTEST_SKIP() << "no private mounts here";
    }
    EXPECT_EQ(status, 0);
}

TEST(Trash, ARewrittenDocumentLeavesItsPreviousVersionInTheTrash) {
    const TempFolder folder;
    use_home(folder);
    std::filesystem::create_directories(folder / "home/Documents");
    const std::string path = folder / "home/Documents/scan.pdf";
    const std::string trash = folder / "home/.local/share/Trash";
    write_text(path, "%PDF- first");

    ASSERT_TRUE(atomic_replace(path, bytes_of("%PDF- second"), document_replace()));
    ASSERT_TRUE(atomic_replace(path, bytes_of("%PDF- third"), document_replace()));
    EXPECT_EQ(read_text(path), "%PDF- third");
    EXPECT_EQ(read_text(trash + "/files/scan.pdf"), "%PDF- first");
    EXPECT_EQ(read_text(trash + "/files/scan.2.pdf"), "%PDF- second");
    EXPECT_NE(read_text(trash + "/info/scan.2.pdf.trashinfo").find("\nPath=" + path + "\n"), std::string::npos);
    // Each version has one name left, in the trash: the path holds only the newest.
    EXPECT_EQ(std::filesystem::hard_link_count(path), 1U);
    EXPECT_EQ(std::filesystem::hard_link_count(trash + "/files/scan.pdf"), 1U);
}

// Where only the file, not its folder, lets the user write, the file is rewritten in place: the
// version it replaces is then kept as a copy of its own, never as a second name of the live file.
TEST(Trash, ARewriteInPlaceKeepsThePreviousVersionAsACopyOfItsOwn) {
    const TempFolder folder;
    use_home(folder);
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    constexpr uid_t kNobody = 65534;
    for (const std::string& home : {folder / "home", folder / "home/.local", folder / "home/.local/share"}) {
        ASSERT_EQ(chown(home.c_str(), kNobody, kNobody), 0);
    }
    const std::string trash = folder / "home/.local/share/Trash";
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t owner;
    };
    // In a sticky folder only the file's owner may rename over it; a read-only folder takes no new name.
    for (const Case& c : {Case{"another user's file in a sticky folder", 01777, 1234},
                          Case{"a writable file in a read-only folder", 0555, kNobody}}) {
        std::filesystem::remove_all(trash);
        const std::string dir = folder / "shared";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        const std::string path = dir + "/doc.pdf";
        write_text(path, "%PDF- three pages");
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.folder_mode), 0);
        const auto answer = testing::as_nobody([&] {
            const auto done = atomic_replace(path, bytes_of("%PDF- two pages"), document_replace());
            return done ? std::string("done") : done.error().message;
        });
        if (!answer) {
            GTEST_SKIP() << "cannot give up root here";
        }
        EXPECT_EQ(*answer, "done") << c.name;
        EXPECT_EQ(read_text(path), "%PDF- two pages") << c.name;
        EXPECT_EQ(std::filesystem::hard_link_count(path), 1U) << c.name;
        EXPECT_EQ(kept_versions(trash), std::vector<std::string>{"%PDF- three pages"}) << c.name;
    }
}

// A writer stopped between keeping the old version in the trash and renaming the new one over it
// leaves the old file under both names: nothing is lost, and the next write goes through.
TEST(Trash, AWriterStoppedAfterKeepingTheOldVersionLosesNothingAndBlocksNothing) {
    const TempFolder folder;
    use_home(folder);
    std::filesystem::create_directories(folder / "home/Documents");
    const std::string path = folder / "home/Documents/scan.pdf";
    const std::string trash = folder / "home/.local/share/Trash";
    write_text(path, "%PDF- old");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    ASSERT_TRUE(link_into_trash(path, info));
    EXPECT_EQ(read_text(path), "%PDF- old");
    EXPECT_EQ(read_text(trash + "/files/scan.pdf"), "%PDF- old");

    ASSERT_TRUE(atomic_replace(path, bytes_of("%PDF- new"), document_replace()));
    EXPECT_EQ(read_text(path), "%PDF- new");
    EXPECT_EQ(entries_in(trash + "/files"), 1U);
    EXPECT_EQ(entries_in(trash + "/info"), 1U);
    // A second name anywhere else is still the user's, and still refused.
    ASSERT_EQ(link(path.c_str(), (folder / "home/Documents/other-name.pdf").c_str()), 0);
    EXPECT_FALSE(atomic_replace(path, bytes_of("%PDF- newer"), document_replace()));
    EXPECT_EQ(read_text(path), "%PDF- new");
}

// Killed at staggered points of a rewrite, a writer leaves the path with the old or the new
// version whole, and the version it replaced is at the path or in the trash.
TEST(Trash, AWriterKilledAtAnyPointOfARewriteLosesNoVersion) {
    const TempFolder folder;
    use_home(folder);
    std::filesystem::create_directories(folder / "home/Documents");
    const std::string path = folder / "home/Documents/scan.pdf";
    const std::string trash = folder / "home/.local/share/Trash/files";
    const auto version = [](int number) {
        return "%PDF- version " + std::to_string(number) + std::string(4 << 20, 'x');
    };
    write_text(path, "%PDF- before");
    // One whole rewrite, timed: the kills below fall from a tenth of its length to past its end.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(atomic_replace(path, bytes_of(version(0)), document_replace()));
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    for (int round = 1; round <= 12; ++round) {
        const std::string before = read_text(path);
        const pid_t writer = fork();
        if (writer == 0) {
            _exit(atomic_replace(path, bytes_of(version(round)), document_replace()) ? 0 : 1);
        }
        usleep(static_cast<useconds_t>(whole.count() * round / 10));
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        const std::string now = read_text(path);
        EXPECT_TRUE(now == before || now == version(round)) << "round " << round << " left a mix";
        bool kept = now == before;
        if (std::filesystem::exists(trash)) {
            for (const auto& entry : std::filesystem::directory_iterator(trash)) {
                kept = kept || read_text(entry.path().string()) == before;
            }
        }
        EXPECT_TRUE(kept) << "round " << round << " lost the version it replaced";
    }
}

}  // namespace
}  // namespace leafdock::shell
