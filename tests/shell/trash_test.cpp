#include "shell/trash.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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

TEST(Trash, AFileOfAnotherVolumeGoesToThatVolumesOwnTrash) {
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
        return found ? 0 : 1;
    });
    if (status == kSkipped) {
        GTEST_SKIP() << "no private mounts or loop devices here";
    }
    EXPECT_EQ(status, 0);
}

TEST(Trash, AVolumeWithoutATrashLeavesTheFileWhereItIs) {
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
        return trashed && !*trashed && read_text(mounted + "/scan.pdf") == "%PDF- in memory" ? 0 : 1;
    });
    if (status == kSkipped) {
        GTEST_SKIP() << "no private mounts here";
    }
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace leafdock::shell
