#include <gio/gio.h>

#include <memory>

#include "shell/trash.hpp"

namespace leafdock::shell {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace

// GIO keeps the trash of the home volume in the user's data folder and, on other volumes, in
// .Trash-<uid> at the volume's top, with a .trashinfo beside each file, where the desktop's file
// managers look for them. It refuses volumes that are the system's own (tmpfs, /proc, ...).
Result<bool> move_to_trash(const std::string& path) {
    const std::unique_ptr<GFile, ObjectUnref> file(g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    if (g_file_trash(file.get(), nullptr, &error) != FALSE) {
        return true;
    }
    const bool unsupported = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED) != FALSE;
    Error failure = make_error(error->message,
                               g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) != FALSE ? ErrorKind::not_found
                               : g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) != FALSE
                                   ? ErrorKind::access_denied
                                   : ErrorKind::failed);
    g_error_free(error);
    if (unsupported) {
        return false;
    }
    return failure;
}

}  // namespace leafdock::shell
