/*
 * Turns what is known about the running system into manifest keys and picks the package entry that
 * fits. The words for operating system, architecture and package kind are joined by target_keys
 * into a list ordered from specific to general. choose_package walks that list, or the one target
 * given in its place, and takes the first key the manifest has.
 */
#include "update/targets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace leafdock::update {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

}  // namespace

std::string package_kind(std::string_view marker) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKinds = {{
        {"NSS", "nsis"},
        {"MSI", "msi"},
        {"DEB", "deb"},
        {"RPM", "rpm"},
        {"APP", "appimage"},
        // The unpacked archive that this project publishes for Linux besides its Debian package.
        {"ZIP", "zip"},
    }};
    // The exact length guarantees that the code cut out below has three characters; a longer or
    // shorter marker counts as unknown.
    if (marker.size() != kPackageKindPrefix.size() + 3 || !marker.starts_with(kPackageKindPrefix)) {
        return "unknown";
    }
    const std::string_view code = marker.substr(kPackageKindPrefix.size());
    for (const auto& [marker_code, word] : kKinds) {
        if (code == marker_code) {
            return std::string(word);
        }
    }
    return "unknown";
}

// Windows shells report names with a version attached, so only the start is compared:
// "MINGW64_NT-10.0" becomes "windows", while "Linux" simply becomes "linux".
std::string os_word(std::string_view sysname) {
    std::string word = lower(sysname);
    return word.starts_with("mingw") || word.starts_with("msys") || word.starts_with("cygwin") ? "windows" : word;
}

std::string arch_word(std::string_view machine) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kWords = {{
        {"x86_64", "x86_64"},
        {"amd64", "x86_64"},
        {"aarch64", "aarch64"},
        {"arm64", "aarch64"},
        {"i386", "i686"},
        {"i486", "i686"},
        {"i586", "i686"},
        {"i686", "i686"},
        {"armv7l", "armv7"},
        {"armv7", "armv7"},
        {"riscv64", "riscv64"},
    }};
    std::string word = lower(machine);
    // Compared in full after lowering, so "AMD64" gives "x86_64" and "i386" gives "i686".
    for (const auto& [name, canonical] : kWords) {
        if (word == name) {
            return std::string(canonical);
        }
    }
    return word;
}

std::vector<std::string> target_keys(std::string_view os, std::string_view arch, std::string_view kind) {
    std::string base = std::string(os) + "-" + std::string(arch);
    if (kind == "unknown") {
        return {base};
    }
    // The order matters, since choose_package stops at the first hit: a "linux-x86_64-deb" entry
    // must win over a plain "linux-x86_64" one.
    return {base + "-" + std::string(kind), base};
}

Result<ChosenPackage> choose_package(const Manifest& manifest, const std::optional<std::string>& given_target,
                                     const std::vector<std::string>& keys) {
    const std::vector<std::string> tried = given_target ? std::vector<std::string>{*given_target} : keys;
    for (const std::string& key : tried) {
        // A manifest without a platforms object has one package for everybody. It is returned
        // under the first key tried, without any check that the key fits.
        if (!manifest.platforms) {
            return ChosenPackage{key, manifest.package};
        }
        if (auto found = manifest.platforms->find(key); found != manifest.platforms->end()) {
            return ChosenPackage{key, found->second};
        }
    }
    if (given_target) {
        return make_error("the platform `" + *given_target + "` was not found in the response `platforms` object");
    }
    std::string list = "[";
    for (std::size_t i = 0; i < tried.size(); ++i) {
        // Quotes each key, so the message shows all that was tried, for example
        // ["linux-x86_64-deb", "linux-x86_64"].
        list += (i == 0 ? "\"" : ", \"") + tried[i] + "\"";
    }
    list += "]";
    return make_error("None of the fallback platforms `" + list + "` were found in the response `platforms` object");
}

}  // namespace leafdock::update
