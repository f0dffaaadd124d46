/*
 * Runs atomic_replace on real files in temporary folders and checks its two outcomes: the content
 * is swapped whole and the file keeps its identity, or the call fails with a text and the disk
 * stays as it was. Most tests note the state first with describe, entries_of or inode_of, call
 * replace_document, and compare afterwards. The inode number tells the two ways of writing apart:
 * it changes when a new file is renamed over the old one and stays when the old file is rewritten
 * in place. Listing the folder at the end shows that no temporary file was left. Cases that rest
 * on extended attributes, mounts, the immutable attribute or giving up root are skipped where the
 * system refuses these.
 */
#include "shell/atomic_replace.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "shell/posix/extended_attributes.hpp"
#include "support/as_nobody.hpp"
#include "support/immutable.hpp"
#include "support/stale_temporaries.hpp"
#include "support/temp_folder.hpp"

namespace leafdock::shell {
namespace {

using testing::bytes_of;
using testing::entries_of;
using testing::Immutable;
using testing::read_text;
using testing::TempFolder;
using testing::write_text;

// Bytes outside 0x20 to 0x7E become \x and two hex digits, so that binary attribute values can be
// compared and shown as text: the bytes 00 FF 0A come out as \x00\xff\x0a.
std::string printable(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        // A plain char may be signed; 0xFF would then be -1 and, shifted, index the digits below
        // at -1 instead of 15.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            text += c;
        } else {
            // The first digit is wrapped in a string because adding a char to a literal would move
            // the pointer instead of joining text.
            text += "\\x" + std::string(1, "0123456789abcdef"[byte >> 4U]) + "0123456789abcdef"[byte & 0xFU];
        }
    }
    return text;
}

// What makes a file the user's file besides its content, in words, so that a difference shows in the
// test's output: a replacement must keep all of it.
std::string describe(const std::string& path) {
    // stat follows links, so mode, owner and link count are those of the target, and a dangling
    // link counts as missing. The link itself is noticed only by is_symlink below.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return "missing";
    }
    std::ostringstream text;
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits. Octal
    // output is switched off again, as the ids and the link count are meant to read as decimal.
    text << "mode " << std::oct << (info.st_mode & 07777) << std::dec << ", owner " << info.st_uid << ":" << info.st_gid
         << ", links " << info.st_nlink << (std::filesystem::is_symlink(path) ? ", a link" : "");
    // Linux returns at most 64 KiB for the list of names and for one value, so a single call with
    // this buffer does without asking for the size first.
    std::string names(std::size_t{64} * 1024, '\0');
    const ssize_t listed = listxattr(path.c_str(), names.data(), names.size());
    // listxattr answers -1 on failure, which counts as no attributes here.
    names.resize(listed > 0 ? static_cast<std::size_t>(listed) : 0);
    // Sorted by name, so that a different listing order before and after a replacement is no
    // difference.
    std::map<std::string, std::string> attributes;
    // The names stand one after another, each ended by a zero byte. For user.a and user.b, `start`
    // goes 0, 7, 14, and 14 is the size, which ends the loop.
    for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
        const std::string name = names.c_str() + start;
        std::string value(std::size_t{64} * 1024, '\0');
        const ssize_t size = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // A value that cannot be read shows as empty, so the name still appears in the text.
        value.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        attributes[name] = value;
    }
    for (const auto& [name, value] : attributes) {
        text << ", " << name << "=" << printable(value);
    }
    return text.str();
}

// False when the file system under the test's folder keeps no such attribute.
bool set_attribute(const std::string& path, const std::string& name, const std::string& value) {
    if (setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0) {
        return true;
    }
    // Missing support or a missing right lets the caller skip its case; another error fails the
    // test, even though the caller still gets false.
    EXPECT_TRUE(errno == ENOTSUP || errno == EPERM) << name << ": " << std::strerror(errno);
    return false;
}

// A POSIX access control list as Linux keeps it in system.posix_acl_access: the file's owner may
// read and write, `reader` may read, the group may read, others nothing.
std::string acl_granting_read_to(uid_t reader) {
    std::string bytes;
    // Appends the lowest `size` bytes of the value, lowest first, as the format is little-endian
    // on every machine: put(0x1234, 2) adds 34 12.
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int at = 0; at < size; ++at) {
            bytes += static_cast<char>((value >> (8 * at)) & 0xFFU);
        }
    };
    // Fills the id field of the entries that name no particular user.
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    // The mask caps what the named user and the group get, and Linux rejects a list that names a
    // user without having one.
    constexpr std::uint32_t kOwner = 0x01, kUser = 0x02, kGroup = 0x04, kMask = 0x10, kOthers = 0x20;
    put(2, 4);  // the format's version
    // Tag, permission bits, user id; in the order of their tags.
    const std::uint32_t entries[][3] = {
        {kOwner, 6, kNoId}, {kUser, 4, reader}, {kGroup, 4, kNoId}, {kMask, 4, kNoId}, {kOthers, 0, kNoId}};
    // An entry takes 2 + 2 + 4 = 8 bytes, so the five entries and the 4 bytes before them make 44.
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return bytes;
}

// Finds temporary files by the start of their name. They lie beside the file being replaced, so
// the folder to ask is the one of the real file, not that of a link to it.
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : entries_of(folder)) {
        if (name.starts_with(".leafdock-")) {
            names.push_back(name);
        }
    }
    return names;
}

// Follows links, and answers 0 for a missing file.
ino_t inode_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Puts success and failure into one string, which as_nobody can hand back and which compares
// directly with an expected refusal.
std::string text_of(const Result<void>& done) { return done ? std::string("done") : done.error().message; }

// A user's document, replaced as the file commands replace it.
Result<void> replace_document(const std::string& path, std::span<const std::uint8_t> bytes) {
    return atomic_replace(path, bytes, document_replace());
}

TEST(ReplaceFile, CreatesAMissingFileAndReplacesAnExistingOneWhole) {
    TempFolder folder;
    ASSERT_TRUE(replace_document(folder / "new.pdf", bytes_of("fresh")));
    EXPECT_EQ(read_text(folder / "new.pdf"), "fresh");

    // Going from longer to shorter would show old bytes left behind the new ones. The empty span
    // after it is a valid content: the file becomes empty and is not removed.
    write_text(folder / "old.pdf", "a much longer old content");
    ASSERT_TRUE(replace_document(folder / "old.pdf", bytes_of("short")));
    EXPECT_EQ(read_text(folder / "old.pdf"), "short");
    ASSERT_TRUE(replace_document(folder / "old.pdf", {}));
    EXPECT_EQ(read_text(folder / "old.pdf"), "");
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"new.pdf", "old.pdf"}));
}

// Each case makes a file in a folder of its own and answers the path to overwrite, or nothing when
// the file system here cannot make it. A refusal names the path where "<path>" stands.
TEST(ReplaceFile, KeepsTheFilesIdentityOrRefusesAndChangesNothing) {
    TempFolder folder;
    // The case that runs as nobody must be able to pass through this folder to reach its own
    // below.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    constexpr uid_t kNobody = 65534;
    const std::string links_refused =
        "<path> has 2 hard links; Leafdock will not overwrite it, as the other links would keep the old content";
    // An empty `refusal` means that the write must succeed; otherwise it is the whole error text.
    // `as_nobody` runs the write without root's rights, which would pass the permission check the
    // case is about.
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const std::string& dir)> make;
        std::string refusal;
        bool as_nobody = false;
    };
    const std::vector<Case> cases = {
        {"a plain file",
         [](const std::string& dir) {
             write_text(dir + "/a.pdf", "old");
             return dir + "/a.pdf";
         },
         "", false},
        {"another owner and mode",
         [](const std::string& dir) {
             write_text(dir + "/a.pdf", "old");
             EXPECT_EQ(chmod((dir + "/a.pdf").c_str(), 0640), 0);
             EXPECT_EQ(chown((dir + "/a.pdf").c_str(), 1234, 5678), 0);
             return dir + "/a.pdf";
         },
         "", false},
        {"a read-only file",
         [](const std::string& dir) {
             write_text(dir + "/a.pdf", "old");
             // The new content has to be written somewhere first, and the file must still come out
             // with mode 0444.
             EXPECT_EQ(chmod((dir + "/a.pdf").c_str(), 0444), 0);
             return dir + "/a.pdf";
         },
         "", false},
        {"user attributes",
         [](const std::string& dir) -> std::optional<std::string> {
             write_text(dir + "/a.pdf", "old");
             // The empty value and the one with a zero byte, a byte above 0x7F and a newline catch
             // a copy that drops empty values or handles them as C strings. The length 3 is given
             // because the literal's leading zero byte would otherwise end it at once.
             if (!set_attribute(dir + "/a.pdf", "user.origin", "scanner") ||
                 !set_attribute(dir + "/a.pdf", "user.empty", "") ||
                 !set_attribute(dir + "/a.pdf", "user.binary", std::string("\0\xFF\n", 3))) {
                 return std::nullopt;
             }
             return dir + "/a.pdf";
         },
         "", false},
        {"an access control list",
         [](const std::string& dir) -> std::optional<std::string> {
             write_text(dir + "/a.pdf", "old");
             // Setting the list also changes the mode to 0640: 6 from the owner, 4 from the mask,
             // 0 from the others. The description taken before the write thus holds both the list
             // and the mode it implies.
             if (!set_attribute(dir + "/a.pdf", "system.posix_acl_access", acl_granting_read_to(4321))) {
                 return std::nullopt;
             }
             return dir + "/a.pdf";
         },
         "", false},
        {"a trusted attribute, which root may copy",
         [](const std::string& dir) -> std::optional<std::string> {
             write_text(dir + "/a.pdf", "old");
             // Attributes under trusted. take CAP_SYS_ADMIN, which root in a container may lack;
             // the case is then skipped.
             if (!set_attribute(dir + "/a.pdf", "trusted.note", "kept")) {
                 return std::nullopt;
             }
             return dir + "/a.pdf";
         },
         "", false},
        {"a link to a file with a user attribute",
         [](const std::string& dir) -> std::optional<std::string> {
             write_text(dir + "/real.pdf", "old");
             // The target is relative to the link's own folder. Since describe follows the link,
             // the attribute compared later is that of real.pdf.
             EXPECT_EQ(symlink("real.pdf", (dir + "/link.pdf").c_str()), 0);
             if (!set_attribute(dir + "/real.pdf", "user.origin", "scanner")) {
                 return std::nullopt;
             }
             return dir + "/link.pdf";
         },
         "", false},
        {"a file with a second hard link",
         [](const std::string& dir) {
             write_text(dir + "/a.pdf", "old");
             // Both names now share one inode with a link count of 2. A rename over a.pdf would
             // part them and leave b.pdf with the old content.
             EXPECT_EQ(link((dir + "/a.pdf").c_str(), (dir + "/b.pdf").c_str()), 0);
             return dir + "/a.pdf";
         },
         links_refused, false},
        {"a link to a file with a second hard link",
         [](const std::string& dir) {
             write_text(dir + "/a.pdf", "old");
             EXPECT_EQ(link((dir + "/a.pdf").c_str(), (dir + "/b.pdf").c_str()), 0);
             // The link count that matters is the target's, but the refusal must name link.pdf,
             // the path that was given.
             EXPECT_EQ(symlink("a.pdf", (dir + "/link.pdf").c_str()), 0);
             return dir + "/link.pdf";
         },
         links_refused, false},
        // Reading a user attribute takes read permission, which this file gives no one but root.
        {"a user attribute the writer cannot read",
         [](const std::string& dir) -> std::optional<std::string> {
             write_text(dir + "/a.pdf", "old");
             if (!set_attribute(dir + "/a.pdf", "user.origin", "scanner")) {
                 return std::nullopt;
             }
             // nobody owns the folder and may create and rename files in it, so that the
             // unreadable attribute is the one obstacle left.
             EXPECT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
             EXPECT_EQ(chown((dir + "/a.pdf").c_str(), kNobody, kNobody), 0);
             // Mode 0200 lets the owner write but not read. Listing attribute names takes no read
             // permission, so the refusal can still name user.origin, while reading its value
             // fails with error 13.
             EXPECT_EQ(chmod((dir + "/a.pdf").c_str(), 0200), 0);
             return dir + "/a.pdf";
         },
         "<path> was not overwritten: its extended attribute user.origin could not be copied (Permission denied (os "
         "error 13))",
         true},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string dir = folder / std::to_string(++number);
        std::filesystem::create_directory(dir);
        const auto path = c.make(dir);
        if (!path) {
            std::cout << "[ SKIPPED  ] " << c.name << ": the file system here does not keep it\n";
            continue;
        }
        // Read by root here and again after the write, so that the attribute nobody cannot read is
        // compared as well.
        const std::string before = describe(*path);
        const auto entries = entries_of(dir);
        const bool was_link = std::filesystem::is_symlink(*path);
        // as_nobody answers nothing when root cannot be given up. The direct call is wrapped in an
        // optional too, so that one check below serves both.
        const auto answer = c.as_nobody
                                ? testing::as_nobody([&] { return text_of(replace_document(*path, bytes_of("new"))); })
                                : std::optional<std::string>(text_of(replace_document(*path, bytes_of("new"))));
        if (!answer) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot give up root here\n";
            continue;
        }
        std::string refusal = c.refusal;
        // The path is known only once the case has made its file, so it is put in here; 6 is the
        // length of "<path>".
        if (auto at = refusal.find("<path>"); at != std::string::npos) {
            refusal.replace(at, 6, *path);
        }
        EXPECT_EQ(*answer, c.refusal.empty() ? "done" : refusal) << c.name;
        EXPECT_EQ(read_text(*path), c.refusal.empty() ? "new" : "old") << c.name;
        // Holds after a success as well as after a refusal: nothing but the content may differ.
        EXPECT_EQ(describe(*path), before) << c.name;
        EXPECT_EQ(std::filesystem::is_symlink(*path), was_link) << c.name;
        EXPECT_EQ(entries_of(dir), entries) << c.name;
    }
}

// Gives user and group in the form of `owner_after`, such as 65534:4242.
std::string owner_of(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) : "missing";
}

// A writer who may not give another user's file back to its owner keeps its group, where the writer
// is a member; where neither can be kept and the owner would lose a right, the file is rewritten in
// place, which keeps both.
TEST(ReplaceFile, AnotherUsersFileKeepsItsGroupOrIsRewrittenInPlace) {
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kTeam = 4242;
    // The folder belongs to root, so the writer's way in is `folder_group` or the rights of
    // others. `in_place` tells whether the inode must stay the same.
    struct Case {
        const char* name;
        gid_t folder_group;
        mode_t folder_mode;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::string owner_after;
        bool in_place;
    };
    // The writer is nobody with the group 4242. In the first case it may create files through the
    // folder's group and give the new one that group, but not the owner 1234. In the second, mode
    // 0602 under the owner 65534 would leave 1234 with the others' 2, so its right to read would
    // be lost and the file is rewritten in place. With 0666 owner and others have the same rights,
    // so a change of owner takes nothing away. The last file keeps its owner anyway.
    const std::vector<Case> cases = {
        {"another member's file of the writer's group", kTeam, 0775, 1234, kTeam, 0660, "65534:4242", false},
        {"a file of a group the writer is not in, its owner's alone to read", 0, 0777, 1234, 5678, 0602, "1234:5678",
         true},
        {"a file everyone may read and write", 0, 0777, 1234, 5678, 0666, "65534:65534", false},
        {"the writer's own file", 0, 0777, kNobody, kNobody, 0600, "65534:65534", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string dir = folder / std::to_string(++number);
        std::filesystem::create_directory(dir);
        const std::string path = dir + "/a.pdf";
        write_text(path, "old");
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(chown(dir.c_str(), 0, c.folder_group), 0);
        ASSERT_EQ(chmod(dir.c_str(), c.folder_mode), 0);
        const ino_t inode = inode_of(path);
        const auto answer =
            testing::as_nobody([&] { return text_of(replace_document(path, bytes_of("new"))); }, {kTeam});
        if (!answer) {
            // Ends the whole test, as giving up root would fail for the other cases too.
            GTEST_SKIP() << "cannot give up root here";
        }
        EXPECT_EQ(*answer, "done") << c.name;
        EXPECT_EQ(read_text(path), "new") << c.name;
        EXPECT_EQ(owner_of(path), c.owner_after) << c.name;
        // A new file exists beside the old one until the rename, so the two cannot have the same
        // inode number.
        EXPECT_EQ(inode_of(path) == inode, c.in_place) << c.name;
        EXPECT_EQ(entries_of(dir), std::vector<std::string>{"a.pdf"}) << c.name;
    }
}

TEST(ExtendedAttributes, UserAttributesAndTheAccessListMustComeAlongTheSystemsOwnMay) {
    struct Case {
        const char* name;
        AttributeCare care;
    };
    // The namespace counts with its dot: names under security. and trusted. may be left behind,
    // while securityx.y and the bare word trusted fall under the stricter rule, as do the user's
    // attributes and both kinds of access list.
    for (const Case& c : {
             Case{"user.origin", AttributeCare::Required},
             Case{"user.", AttributeCare::Required},
             Case{"system.posix_acl_access", AttributeCare::Required},
             Case{"system.nfs4_acl", AttributeCare::Required},
             Case{"security.selinux", AttributeCare::BestEffort},
             Case{"security.capability", AttributeCare::BestEffort},
             Case{"trusted.overlay.origin", AttributeCare::BestEffort},
             Case{"securityx.y", AttributeCare::Required},
             Case{"trusted", AttributeCare::Required},
         }) {
        EXPECT_EQ(care_for_attribute(c.name), c.care) << c.name;
    }
}

// A writer killed with SIGKILL in the middle of writing cannot remove its temporary file; the next
// write into the folder does, once that writer is gone, and never while it still writes.
TEST(ReplaceFile, RemovesTheTemporaryFileOfAWriterKilledMidwayOnceItIsGone) {
    TempFolder folder;
    write_text(folder / "a.pdf", "old");
    // The writer stops at 64 KiB of its 1 MiB, so the temporary file has been begun and the rename
    // not yet reached.
    testing::StoppedWriter writer(
        [&folder] { static_cast<void>(replace_document(folder / "a.pdf", std::vector<std::uint8_t>(1 << 20, 7))); },
        rlim_t{64} * 1024);
    ASSERT_TRUE(writer.stopped());
    const auto left = temporaries_in(folder.path());
    ASSERT_EQ(left.size(), 1U);
    // Made old on purpose: if the file survives the next write, that is because its writer still
    // exists, not because it is too young.
    ASSERT_TRUE(testing::make_old(folder / left[0]));

    // Writing b.pdf also looks for leftovers in the folder. The stopped writer is still a living
    // process, so its file must stay.
    ASSERT_TRUE(replace_document(folder / "b.pdf", bytes_of("still writing")));
    EXPECT_EQ(temporaries_in(folder.path()), left);
    writer.kill_now();
    ASSERT_TRUE(replace_document(folder / "b.pdf", bytes_of("killed")));
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    // The killed write never got as far as touching a.pdf itself.
    EXPECT_EQ(read_text(folder / "a.pdf"), "old");
}

TEST(ReplaceFile, WritesThroughSymbolicLinksAndKeepsThem) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    write_text(folder / "real/target.pdf", "old");
    // link-to-link.pdf reaches the target in two steps, and dangling.pdf points at a file that
    // does not exist yet but whose folder does.
    symlink("real/target.pdf", (folder / "link.pdf").c_str());
    symlink("link.pdf", (folder / "link-to-link.pdf").c_str());
    symlink("real/created.pdf", (folder / "dangling.pdf").c_str());

    ASSERT_TRUE(replace_document(folder / "link-to-link.pdf", bytes_of("new")));
    ASSERT_TRUE(replace_document(folder / "dangling.pdf", bytes_of("made")));
    // Renaming a new file over the given path would have turned the link into a regular file and
    // left the target old.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.pdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link-to-link.pdf"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling.pdf"));
    EXPECT_EQ(read_text(folder / "real/target.pdf"), "new");
    EXPECT_EQ(read_text(folder / "real/created.pdf"), "made");
    // A temporary file would lie here, beside the target, and not in the folder of the links.
    EXPECT_EQ(entries_of(folder / "real"), (std::vector<std::string>{"created.pdf", "target.pdf"}));
}

// Each refusal leaves the disk as it was: the old content, and no temporary file.
TEST(ReplaceFile, FailsWithTheSystemsTextAndChangesNothing) {
    TempFolder folder;
    write_text(folder / "file.pdf", "old");
    write_text(folder / "locked.pdf", "old");
    std::filesystem::create_directory(folder / "folder.pdf");
    // Declared after `folder` and so destroyed before it; an immutable file cannot be removed, not
    // even by root.
    Immutable locked(folder / "locked.pdf");
    struct Case {
        std::string path;
        const char* text;
    };
    // The first path is itself a folder, the second lies in a folder that does not exist, and the
    // third has a regular file where a folder is needed. The system's own error must come through
    // for each.
    std::vector<Case> cases = {
        {folder / "folder.pdf", "Is a directory (os error 21)"},
        {folder / "gone/new.pdf", "No such file or directory (os error 2)"},
        {folder / "file.pdf/new.pdf", "Not a directory (os error 20)"},
    };
    // Where the attribute cannot be set, this one case is left out and the others still run.
    if (locked.set()) {
        cases.push_back({folder / "locked.pdf", "Operation not permitted (os error 1)"});
    }
    for (const Case& c : cases) {
        auto written = replace_document(c.path, bytes_of("new"));
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.error().message, c.text);
    }
    EXPECT_EQ(read_text(folder / "file.pdf"), "old");
    EXPECT_EQ(read_text(folder / "locked.pdf"), "old");
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"file.pdf", "folder.pdf", "locked.pdf"}));
}

TEST(ReplaceFile, AFullDiskKeepsTheOldContentAndLeavesNoTemporaryFile) {
    TempFolder folder;
    // Mounted over the temporary folder, so that the disk that fills up holds 64 KiB and nothing
    // else is touched. Mounting takes root's rights.
    if (mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    write_text(folder / "a.pdf", "old");
    // 256 KiB cannot fit into 64 KiB, so the write runs out of space partway.
    auto written = replace_document(folder / "a.pdf", std::vector<std::uint8_t>(std::size_t{256} * 1024, 1));
    // The results are collected while the file system is mounted, and the checks follow the
    // unmounting: afterwards the folder no longer shows these files, and a failed ASSERT returns
    // at once and would leave the mount behind.
    const auto left = entries_of(folder.path());
    const std::string content = read_text(folder / "a.pdf");
    umount2(folder.path().c_str(), MNT_DETACH);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "No space left on device (os error 28)");
    EXPECT_EQ(content, "old");
    EXPECT_EQ(left, std::vector<std::string>{"a.pdf"});
}

// The immutable attribute refuses even root a new file in the folder, while the files already in it
// stay writable.
TEST(ReplaceFile, WritesInPlaceWhenTheFolderRefusesANewFileButTheFileIsWritable) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "shut");
    write_text(folder / "shut/writable.pdf", "a much longer old content");
    write_text(folder / "shut/locked.pdf", "old");
    const ino_t inode = inode_of(folder / "shut/writable.pdf");
    // With the file locked as well as its folder, neither a new file nor a rewrite in place is
    // possible, so the second write must fail.
    Immutable locked_file(folder / "shut/locked.pdf");
    Immutable shut(folder / "shut");
    if (!shut.set() || !locked_file.set()) {
        GTEST_SKIP() << "cannot set the immutable attribute here";
    }
    // The 25 old bytes must be cut to 3, or the rest of them would follow the new content.
    ASSERT_TRUE(replace_document(folder / "shut/writable.pdf", bytes_of("new")));
    auto refused = replace_document(folder / "shut/locked.pdf", bytes_of("new"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Operation not permitted (os error 1)");
    EXPECT_EQ(read_text(folder / "shut/writable.pdf"), "new");
    // The same inode shows that the file was rewritten and not exchanged.
    EXPECT_EQ(inode_of(folder / "shut/writable.pdf"), inode);
    EXPECT_EQ(read_text(folder / "shut/locked.pdf"), "old");
    EXPECT_EQ(entries_of(folder / "shut"), (std::vector<std::string>{"locked.pdf", "writable.pdf"}));
}

// Root passes every permission check, so the folders' refusals are met by an unprivileged process.
TEST(ReplaceFile, WritesInPlaceWhereOnlyTheFolderIsClosedToTheUser) {
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    std::filesystem::create_directory(folder / "read-only");
    std::filesystem::create_directory(folder / "sticky");
    write_text(folder / "read-only/writable.pdf", "a much longer old content");
    write_text(folder / "read-only/read-only.pdf", "old");
    // Everyone may add files to a sticky folder, but only a file's owner may rename over it.
    write_text(folder / "sticky/others.pdf", "old");
    // Modes are set by chmod, since the umask takes bits away from the mode a file is created
    // with.
    ASSERT_EQ(chmod((folder / "read-only/writable.pdf").c_str(), 0666), 0);
    ASSERT_EQ(chmod((folder / "read-only/read-only.pdf").c_str(), 0444), 0);
    ASSERT_EQ(chmod((folder / "sticky/others.pdf").c_str(), 0666), 0);
    // Mode 0555 stops adding and renaming entries for users other than root; whether a file can be
    // written still depends on its own mode.
    ASSERT_EQ(chmod((folder / "read-only").c_str(), 0555), 0);
    ASSERT_EQ(chmod((folder / "sticky").c_str(), 01777), 0);
    const ino_t writable_inode = inode_of(folder / "read-only/writable.pdf");
    const ino_t others_inode = inode_of(folder / "sticky/others.pdf");
    auto text_of = [](const Result<void>& done) { return done ? std::string("done") : done.error().message; };
    // The three answers are joined by newlines because the unprivileged run hands back a single
    // string.
    auto answers = testing::as_nobody([&] {
        return text_of(replace_document(folder / "read-only/writable.pdf", bytes_of("new"))) + "\n" +
               text_of(replace_document(folder / "read-only/read-only.pdf", bytes_of("new"))) + "\n" +
               text_of(replace_document(folder / "sticky/others.pdf", bytes_of("new")));
    });
    if (!answers) {
        GTEST_SKIP() << "cannot give up root here";
    }
    // writable.pdf is rewritten in place. read-only.pdf allows neither way and fails. In the
    // sticky folder a new file can be created but not renamed over root's file, so others.pdf,
    // which has mode 0666, is rewritten in place too.
    EXPECT_EQ(*answers, "done\nPermission denied (os error 13)\ndone");
    EXPECT_EQ(read_text(folder / "read-only/writable.pdf"), "new");
    EXPECT_EQ(inode_of(folder / "read-only/writable.pdf"), writable_inode);
    EXPECT_EQ(read_text(folder / "read-only/read-only.pdf"), "old");
    EXPECT_EQ(read_text(folder / "sticky/others.pdf"), "new");
    EXPECT_EQ(inode_of(folder / "sticky/others.pdf"), others_inode);
    EXPECT_EQ(entries_of(folder / "read-only"), (std::vector<std::string>{"read-only.pdf", "writable.pdf"}));
    // No temporary file may remain, though this folder would have let the writer create one.
    EXPECT_EQ(entries_of(folder / "sticky"), std::vector<std::string>{"others.pdf"});
}

TEST(ReplaceFile, RefusesAFifoOrADeviceInsteadOfWritingIntoIt) {
    TempFolder folder;
    // Opening a pipe for writing waits until someone reads from it, so without a check of the file
    // type this test could hang.
    ASSERT_EQ(mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
    // The device is reached through a link, so the type that counts is the target's. Run as root,
    // a rename would put a regular file in the device's place.
    std::filesystem::create_symlink("/dev/null", folder / "null.pdf");
    for (const std::string& path : {folder / "pipe.pdf", folder / "null.pdf"}) {
        auto written = replace_document(path, bytes_of("x"));
        ASSERT_FALSE(written) << path;
        // The message starts with a path, so only its end is compared.
        EXPECT_TRUE(written.error().message.ends_with(" is not a regular file")) << written.error().message;
    }
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"null.pdf", "pipe.pdf"}));
}

}  // namespace
}  // namespace leafdock::shell
