/*
 * Checks how an update's installer is started: the program to run and the one parameter string it
 * is given. Two quoting rules are tested on their own first, one for arguments passed to the
 * executable installer and one for arguments nested in an msiexec property. The launch test then
 * expects whole command lines built with them, and the last tests cover the configured install
 * mode and the names of the temporary folder and installer file.
 */
#include "update/installer_command.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace leafdock::update {

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison of launches
// shows the file and parameters as text instead of a dump of bytes.
void PrintTo(const InstallerLaunch& launch, std::ostream* out) { *out << launch.file << " | " << launch.parameters; }

namespace {

TEST(InstallerCommand, QuotesForwardedArgumentsByTheCommandLineRule) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"plain", "plain"},
             {R"(C:\Users\a.pdf)", R"(C:\Users\a.pdf)"},
             {R"(C:\My Files\a.pdf)", R"("C:\My Files\a.pdf")"},
             {"--name=a b", R"("--name=a b")"},
             {R"(C:\My Files\)", R"("C:\My Files\\")"},
             {R"(a b\\)", R"("a b\\\\")"},
             {R"(a"b)", R"(a\"b)"},
             {R"(a\"b)", R"(a\\\"b)"},
             {R"(a\\"b c)", R"("a\\\\\"b c")"},
             {R"(trailing\)", R"(trailing\)"},
             {"", R"("")"},
             {"a/b", R"("a/b")"},
             {"a\tb", "\"a\tb\""},
             {R"(say "hi")", R"("say \"hi\"")"},
         }) {
        EXPECT_EQ(quote_installer_argument(c.argument), c.quoted) << c.argument;
    }
}

TEST(InstallerCommand, EscapesLaunchPropertyArgumentsByThePropertyRule) {
    struct Case {
        const char* argument;
        const char* escaped;
    };
    // The result is placed inside the quoted LAUNCHAPPARGS value, where a literal quote is written
    // twice. Enclosing quotes therefore appear as "", and a quote within the argument, doubled
    // once for the argument and once for the property, as four. For --name=value only the part
    // after the first = is enclosed, while name=a b and -x y are enclosed whole. Unlike the other
    // rule, a tab or slash needs no quotes and a final backslash is not doubled.
    for (const Case& c : std::initializer_list<Case>{
             {"plain", "plain"},
             {"a/b", "a/b"},
             {"a\tb", "a\tb"},
             {R"(C:\dir\)", R"(C:\dir\)"},
             {"", R"("""")"},
             {R"(C:\My Files\a.pdf)", R"(""C:\My Files\a.pdf"")"},
             {"--name=a b", R"(--name=""a b"")"},
             {"--name=a=b c", R"(--name=""a=b c"")"},
             {"name=a b", R"(""name=a b"")"},
             {"-x y", R"(""-x y"")"},
             {R"(a"b)", R"(""a""""b"")"},
             {R"(--q="x")", R"(--q=""""""x"""""")"},
             {R"(C:\My Files\)", R"(""C:\My Files\"")"},
         }) {
        EXPECT_EQ(escape_launch_property_argument(c.argument), c.escaped) << c.argument;
    }
}

TEST(InstallerCommand, BuildsTheInstallerLaunch) {
    // Neither package path has a blank, so both are expected without quotes; the last case brings
    // its own path to cover a blank.
    const std::string exe = R"(C:\Temp\Leafdock-1.2.0-updater-AbC123\Leafdock-1.2.0-installer.exe)";
    const std::string msi = R"(C:\Temp\Leafdock-1.2.0-updater-AbC123\Leafdock-1.2.0-installer.msi)";
    const std::string pdf = R"(C:\My Files\a.pdf)";
    struct Case {
        const char* what;
        PackageKind kind;
        std::string path;
        InstallMode mode;
        std::vector<std::string> forwarded;
        std::vector<std::string> installer_arguments;
        std::optional<std::string> system_root;
        InstallerLaunch expected;
    };
    // The executable gets the mode's switches, then /UPDATE /ARGS, the forwarded arguments and the
    // configuration's. These last are passed on as written: /D=C:\Apps stays bare although the
    // quoting rule would enclose it for its slash. For msiexec the configuration's arguments come
    // before the two properties. An argument that is enclosed whole and stands alone in
    // LAUNCHAPPARGS has three quotes on either side, one for the value and two for the argument.
    const std::vector<Case> cases{
        {"default mode, no arguments",
         PackageKind::ExecutableInstaller,
         exe,
         InstallMode::Passive,
         {},
         {},
         {},
         {exe, "/P /R /UPDATE /ARGS"}},
        {"basicUi", PackageKind::ExecutableInstaller, exe, InstallMode::BasicUi, {}, {}, {}, {exe, "/UPDATE /ARGS"}},
        {"quiet", PackageKind::ExecutableInstaller, exe, InstallMode::Quiet, {}, {}, {}, {exe, "/S /R /UPDATE /ARGS"}},
        {"forwarded, then the configuration's",
         PackageKind::ExecutableInstaller,
         exe,
         InstallMode::Passive,
         {pdf, "--verbose", R"(a"b)"},
         {"/D=C:\\Apps", "/NCRC"},
         {},
         {exe, R"(/P /R /UPDATE /ARGS "C:\My Files\a.pdf" --verbose a\"b /D=C:\Apps /NCRC)"}},
        {"msiexec under SYSTEMROOT",
         PackageKind::WindowsInstaller,
         msi,
         InstallMode::Passive,
         {},
         {},
         std::string(R"(C:\Windows)"),
         {R"(C:\Windows\System32\msiexec.exe)",
          "/i " + msi + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"}},
        {"msiexec without SYSTEMROOT",
         PackageKind::WindowsInstaller,
         msi,
         InstallMode::BasicUi,
         {},
         {},
         {},
         {"msiexec.exe", "/i " + msi + R"( /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"}},
        {"msiexec quiet with arguments",
         PackageKind::WindowsInstaller,
         msi,
         InstallMode::Quiet,
         {pdf, "--name=a b", "-v"},
         {"INSTALLDIR=C:\\Apps"},
         {},
         {"msiexec.exe", "/i " + msi + R"( /quiet /promptrestart INSTALLDIR=C:\Apps AUTOLAUNCHAPP=True )" +
                             R"(LAUNCHAPPARGS="""C:\My Files\a.pdf"" --name=""a b"" -v")"}},
        {"msiexec with a path, three quotes either side",
         PackageKind::WindowsInstaller,
         msi,
         InstallMode::Passive,
         {pdf},
         {},
         {},
         {"msiexec.exe",
          "/i " + msi + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""C:\My Files\a.pdf""")"}},
        {"a package path with a space reaches msiexec as one path",
         PackageKind::WindowsInstaller,
         R"(C:\Users\Jo Ann\Temp\x.msi)",
         InstallMode::Passive,
         {},
         {},
         {},
         {"msiexec.exe",
          R"(/i "C:\Users\Jo Ann\Temp\x.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(installer_launch(c.kind, c.path, c.mode, c.forwarded, c.installer_arguments, c.system_root),
                  c.expected)
            << c.what;
    }
}

TEST(InstallerCommand, ReadsTheConfiguredInstallMode) {
    EXPECT_EQ(*parse_install_mode("passive"), InstallMode::Passive);
    EXPECT_EQ(*parse_install_mode("basicUi"), InstallMode::BasicUi);
    EXPECT_EQ(*parse_install_mode("quiet"), InstallMode::Quiet);
    // Matching is exact: other letter case, a leading blank, an unknown word and the empty text
    // are all refused, and the error must list the accepted names.
    for (const char* text : {"", "Passive", "basicui", "silent", " quiet"}) {
        const auto mode = parse_install_mode(text);
        ASSERT_FALSE(mode) << text;
        EXPECT_NE(mode.error().message.find("\"passive\", \"basicUi\", \"quiet\""), std::string::npos);
    }
}

TEST(InstallerCommand, NamesTheTemporaryFolderAndInstallerFile) {
    EXPECT_EQ(updater_directory_prefix("Leafdock", "1.2.0-beta.1+build.7"), "Leafdock-1.2.0-beta.1+build.7-updater-");
    EXPECT_EQ(installer_file_name("Leafdock", "1.2.0", PackageKind::ExecutableInstaller),
              "Leafdock-1.2.0-installer.exe");
    EXPECT_EQ(installer_file_name("Leafdock", "1.2.0", PackageKind::WindowsInstaller), "Leafdock-1.2.0-installer.msi");
    // Separators and colons become underscores while dots stay, so ../..\x:y turns into .._.._x_y
    // and can no longer name a parent folder.
    EXPECT_EQ(updater_directory_prefix("Leafdock", R"(../..\x:y)"), "Leafdock-.._.._x_y-updater-");
    EXPECT_EQ(installer_file_name("Leafdock", "1/2", PackageKind::WindowsInstaller), "Leafdock-1_2-installer.msi");
    // The product name comes from the host, and is kept to one path component all the same.
    EXPECT_EQ(updater_directory_prefix("Other Dock", "1.0.0"), "Other_Dock-1.0.0-updater-");
    EXPECT_EQ(installer_file_name(R"(..\a/b)", "1.0.0", PackageKind::WindowsInstaller), ".._a_b-1.0.0-installer.msi");
}

}  // namespace
}  // namespace leafdock::update
