/*
 * Builds the command line that starts a downloaded installer; it only makes strings and starts
 * nothing. installer_launch picks one of two layouts by package kind. Both put the mode's switches
 * before the two argument lists and treat those lists differently: the installer's own arguments
 * are joined in verbatim, while those for the restarted application are escaped one by one, as
 * separate words for an executable and inside a single property for msiexec. Mode names and file
 * names are worked out here too.
 */
#include "update/installer_command.hpp"

#include <utility>

namespace leafdock::update {

namespace {

// BasicUi adds no switch at all. The views point at string literals, so they stay valid after the
// return.
std::vector<std::string_view> executable_mode_arguments(InstallMode mode) {
    switch (mode) {
        case InstallMode::Passive:
            return {"/P", "/R"};
        case InstallMode::BasicUi:
            return {};
        case InstallMode::Quiet:
            return {"/S", "/R"};
    }
    return {};
}

std::string_view windows_installer_mode_argument(InstallMode mode) {
    switch (mode) {
        case InstallMode::Passive:
            return "/passive";
        case InstallMode::BasicUi:
            return "/qb+";
        case InstallMode::Quiet:
            return "/quiet";
    }
    return "/passive";
}

// Quotes nothing: a parameter with a space must arrive already quoted, or it is read as two.
void append_parameter(std::string& parameters, std::string_view parameter) {
    if (!parameters.empty()) {
        parameters += ' ';
    }
    parameters += parameter;
}

bool is_version_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
           c == '+';
}

// A name or version as one part of a file name: nothing in it may split or climb the path.
std::string path_word(std::string_view word) {
    // Works byte by byte, so "a/b c" becomes "a_b_c" and a two-byte UTF-8 letter becomes "__".
    // Dots survive, but with no separator left ".." cannot climb, and both callers join the word
    // to more text.
    std::string text(word);
    for (char& c : text) {
        if (!is_version_char(c)) {
            c = '_';
        }
    }
    return text;
}

InstallerLaunch executable_installer_launch(const std::string& installer_path, InstallMode mode,
                                            const std::vector<std::string>& forwarded_arguments,
                                            const std::vector<std::string>& installer_arguments) {
    std::string parameters;
    for (std::string_view argument : executable_mode_arguments(mode)) {
        append_parameter(parameters, argument);
    }
    // Quiet mode with the forwarded arguments --open and my file gives /S /R /UPDATE /ARGS --open
    // "my file", followed by the installer's own arguments.
    append_parameter(parameters, "/UPDATE");
    append_parameter(parameters, "/ARGS");
    for (const std::string& argument : forwarded_arguments) {
        append_parameter(parameters, quote_installer_argument(argument));
    }
    for (const std::string& argument : installer_arguments) {
        append_parameter(parameters, argument);
    }
    return {installer_path, std::move(parameters)};
}

InstallerLaunch windows_installer_launch(const std::string& package_path, InstallMode mode,
                                         const std::vector<std::string>& forwarded_arguments,
                                         const std::vector<std::string>& installer_arguments,
                                         std::optional<std::string> system_root) {
    // Without a system root the bare name is left for the system to find.
    std::string file = system_root ? std::move(*system_root) + "\\System32\\msiexec.exe" : std::string("msiexec.exe");
    std::string parameters = "/i";
    // A temporary folder under a user name with a space must still reach msiexec as one path.
    append_parameter(parameters, quote_installer_argument(package_path));
    append_parameter(parameters, windows_installer_mode_argument(mode));
    append_parameter(parameters, "/promptrestart");
    for (const std::string& argument : installer_arguments) {
        append_parameter(parameters, argument);
    }
    append_parameter(parameters, "AUTOLAUNCHAPP=True");
    // The forwarded arguments share one property value, so its outer quotes are added once, at the
    // end: --open and my file give LAUNCHAPPARGS="--open ""my file""".
    std::string launch_arguments;
    for (const std::string& argument : forwarded_arguments) {
        append_parameter(launch_arguments, escape_launch_property_argument(argument));
    }
    append_parameter(parameters, "LAUNCHAPPARGS=\"" + launch_arguments + "\"");
    return {std::move(file), std::move(parameters)};
}

}  // namespace

Result<InstallMode> parse_install_mode(std::string_view text) {
    if (text == "passive") {
        return InstallMode::Passive;
    }
    if (text == "basicUi") {
        return InstallMode::BasicUi;
    }
    if (text == "quiet") {
        return InstallMode::Quiet;
    }
    return make_error("unknown install mode \"" + std::string(text) +
                      "\", expected one of \"passive\", \"basicUi\", \"quiet\"");
}

std::string quote_installer_argument(std::string_view argument) {
    const bool enclose = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    if (!enclose && argument.find('"') == std::string_view::npos) {
        return std::string(argument);
    }
    std::string quoted;
    if (enclose) {
        quoted += '"';
    }
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') {
                // The run of backslashes doubled, then one more to escape the quote itself.
                quoted.append(backslashes + 1, '\\');
            }
            backslashes = 0;
        }
        quoted += c;
    }
    if (enclose) {
        // Otherwise the trailing backslashes would escape the closing quote.
        quoted.append(backslashes, '\\');
        quoted += '"';
    }
    return quoted;
}

std::string escape_launch_property_argument(std::string_view argument) {
    if (argument.empty()) {
        return R"("""")";
    }
    if (argument.find_first_of(" \"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string escaped;
    for (const char c : argument) {
        if (c == '"') {
            // Four quotes: the property's quoting halves them to two, which the program's parser
            // reads, inside quotes, as one.
            escaped += R"("""")";
        } else {
            escaped += c;
        }
    }
    // Escaping adds only quotes, so this is still the argument's first equals sign. --path=a b
    // becomes --path=""a b"", while without a leading dash the whole is wrapped: x=a b becomes
    // ""x=a b"".
    const auto equals = escaped.find('=');
    // An option keeps its name outside the quotes, as a program's option parser expects it.
    if (escaped.front() == '-' && equals != std::string::npos) {
        return escaped.substr(0, equals + 1) + R"("")" + escaped.substr(equals + 1) + R"("")";
    }
    return R"("")" + escaped + R"("")";
}

InstallerLaunch installer_launch(PackageKind kind, const std::string& installer_path, InstallMode mode,
                                 const std::vector<std::string>& forwarded_arguments,
                                 const std::vector<std::string>& installer_arguments,
                                 std::optional<std::string> system_root) {
    if (kind == PackageKind::WindowsInstaller) {
        return windows_installer_launch(installer_path, mode, forwarded_arguments, installer_arguments,
                                        std::move(system_root));
    }
    return executable_installer_launch(installer_path, mode, forwarded_arguments, installer_arguments);
}

std::string updater_directory_prefix(std::string_view product_name, std::string_view version) {
    return path_word(product_name) + "-" + path_word(version) + "-updater-";
}

// "My App" at 1.2.0 gives My_App-1.2.0-installer.msi or My_App-1.2.0-installer.exe.
std::string installer_file_name(std::string_view product_name, std::string_view version, PackageKind kind) {
    return path_word(product_name) + "-" + path_word(version) + "-installer" +
           (kind == PackageKind::WindowsInstaller ? ".msi" : ".exe");
}

}  // namespace leafdock::update
