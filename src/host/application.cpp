#include "host/application.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/bridge.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/parcel_route.hpp"
#include "bridge/resource_table.hpp"
#include "commands/dropped_files.hpp"
#include "commands/file_commands.hpp"
#include "commands/launch_files.hpp"
#include "host/app_info_service.hpp"
#include "host/asset_server.hpp"
#include "host/context.hpp"
#include "host/permissions.hpp"
#include "host/updater_config.hpp"
#include "shell/platform.hpp"
#include "shell/process.hpp"
#include "shell/rewrite_journal.hpp"
#include "shell/scripted_dialogs.hpp"
#include "update/host_platform.hpp"
#include "update/package_installer.hpp"
#include "update/process_service.hpp"
#include "update/updater_service.hpp"

namespace leafdock {

namespace {

constexpr int kFatalStatus = 101;
constexpr std::string_view kAutomationOption = "--automation";
constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

int fatal(const std::string& message) {
    std::cerr << message << '\n';
    return kFatalStatus;
}

// Test runs answer the dialogs from files instead of opening them; a shipped build never looks.
std::unique_ptr<shell::Dialogs> test_dialogs() {
    if (!config::automation_build()) {
        return nullptr;
    }
    const char* folder = std::getenv("LEAFDOCK_TEST_DIALOGS");
    if (folder == nullptr || *folder == '\0') {
        return nullptr;
    }
    return shell::make_scripted_dialogs(folder);
}

// Options are looked for only before "--": after it, "--automation" is the name of a file.
bool asks_for_automation(const std::vector<std::string>& arguments) {
    const auto options = commands::split_command_line(arguments).options;
    return std::find(options.begin(), options.end(), kAutomationOption) != options.end();
}

// An unknown option is passed over, as before, but not in silence: it may be a file whose name
// begins with "-", which opens only after "--". Control characters are not echoed to a terminal.
void warn_of_unknown_options(const std::vector<std::string>& arguments) {
    for (std::string option : commands::split_command_line(arguments).options) {
        if (option == kAutomationOption) {
            continue;
        }
        std::replace_if(
            option.begin(), option.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; },
            '?');
        std::cerr << "leafdock: ignoring the unknown option \"" << option
                  << "\"; to open a file whose name begins with \"-\", put \"--\" before it\n";
    }
}

// Empty when the folder is gone: relative file arguments then name nothing.
std::string working_directory() {
    std::error_code failed;
    auto folder = std::filesystem::current_path(failed);
    return failed ? std::string() : folder.string();
}

// The running application: each start-up step is one method, called in order by run_application.
// Members are declared in the order they come to life, so they go in the reverse one.
class Application {
public:
    explicit Application(const std::vector<std::string>& arguments)
        : arguments_(arguments),
          executable_path_(shell::current_executable_path()),
          automation_(config::automation_build() && asks_for_automation(arguments)),
          launch_files_(commands::launch_file_paths(arguments, working_directory())) {}

    // The process service, then the commands; the platform they reach comes later.
    void install_services() {
        dispatcher_.add_service("process", std::make_shared<update::ProcessService>(
                                               update::ProcessControl{
                                                   .exit = [this](int status) { platform_->quit(status); },
                                                   .executable_path = [this] { return executable_path_; },
                                                   .spawn = shell::spawn_detached,
                                               },
                                               arguments_));
        dispatcher_.add_service("resources", std::make_shared<bridge::ResourcesService>(resources_));
        commands::add_file_commands(
            dispatcher_, [this]() -> shell::Dialogs& { return platform_->dialogs(); }, &parcels_);
        commands::add_dropped_file_commands(dispatcher_, dropped_files_, &parcels_);
        commands::add_launch_file_commands(dispatcher_, launch_files_);
    }

    // On a thread of its own with a big stack, while this one waits.
    std::optional<int> build_context() {
        auto started = shell::run_on_thread_with_stack(kContextStackBytes, "leafdock-context",
                                                       [this] { context_ = leafdock::build_context(); });
        if (!started) {
            return fatal("unable to create thread with 8MiB stack");
        }
        if (!context_) {
            return fatal("the generated application context failed during its creation");
        }
        return std::nullopt;
    }

    // An installation killed midway leaves the new executable's temporary file beside this one.
    // The sweep's result is of no consequence: the application starts the same either way.
    // A rewrite of a document killed midway leaves its temporary file too, possibly in a folder
    // nothing writes to again soon.
    void remove_leftovers() const {
        if (executable_path_) {
            static_cast<void>(update::remove_stale_update_files(*executable_path_));
        }
        shell::sweep_interrupted_rewrites();
    }

    // The update service needs the configuration, whose updater section may refuse to run.
    std::optional<int> install_updater() {
        auto settings = read_updater_settings(config().updater);
        update::HttpRequest transport;
        if (settings && config::automation_build()) {
            apply_test_update_overrides(*settings, transport, [](const char* name) { return std::getenv(name); });
            settings = update::check_updater_settings(std::move(*settings));
        }
        if (!settings) {
            return fatal("error while running the application: " + settings.error().message);
        }
        auto identity = updater_identity(config(), update::running_platform());
        if (!identity) {
            return fatal("error while running the application: " + identity.error().message);
        }
        updater_ = std::make_shared<update::UpdaterService>(std::move(*settings), std::move(*identity), resources_,
                                                            installer(), std::move(transport));
        dispatcher_.add_service("updater", updater_);
        return std::nullopt;
    }

    // An executable replaced by an update reads as "... (deleted)" in /proc, so the path the
    // installation writes and the relaunch starts is the one found before any update.
    update::Install installer() {
        if (!executable_path_) {
            return [failure = executable_path_.error()](
                       const update::UpdateRecord&, std::span<const std::uint8_t>) -> Result<void> { return failure; };
        }
        update::InstallTarget target{
            .executable_path = *executable_path_,
            .arguments = arguments_,
            .product_name = std::string(config().identity.product_name),
            .install_mode = "passive",
            .installer_arguments = {},
            // The host keeps nothing that has to be saved or closed before the process ends.
            .before_exit = [] {},
        };
        return [target = std::move(target)](const update::UpdateRecord& record, std::span<const std::uint8_t> package) {
            return update::install_package(target, record.version, package);
        };
    }

    std::optional<int> create_platform() {
        auto made = shell::make_platform({.app_id = std::string(config().identity.identifier),
                                          .app_name = std::string(config().identity.product_name),
                                          .automation = automation_},
                                         test_dialogs());
        if (!made) {
            return fatal("error while running the application: " + made.error().message);
        }
        platform_ = std::move(made).value();
        origin_ = platform_->scheme_origin(std::string(config().scheme), std::string(config().scheme_host));
        // The parcel of an abandoned call gives its memory back even when no other call parks one.
        parcel_sweep_ = platform_->run_every(std::chrono::seconds(10), [this] { parcels_.sweep(); });
        dispatcher_.add_service("app", std::make_shared<AppInfoService>(config(), platform_->engine_version()));
        return std::nullopt;
    }

    // The page's files and its bytes on the host's scheme, and the faster loopback road for bytes.
    void serve_page() {
        parcel_route_.emplace(parcels_, key_, origin_,
                              [](std::uint64_t length) { return bridge::host_upload_store(length); });
        platform_->register_scheme(std::string(config().scheme), [this](shell::SchemeRequest request) {
            if (auto answer = parcel_route_->serve(request)) {
                return std::move(*answer);
            }
            return assets::serve_asset(context_->assets, request.uri, origin_);
        });
        // Without the loopback socket the page moves its bytes over the scheme, more slowly.
        auto socket = platform_->serve_loopback_socket(
            [this](const shell::SocketOpened& opened) { return parcel_route_->plan_socket(opened); });
        socket_base_ = socket ? *socket : std::string();
        bridge_.emplace(*platform_, dispatcher_, key_, origin_, &parcels_);
    }

    // Runs the event loop; the windows open once it is ready.
    int run() {
        const int status = platform_->run([this] { open_windows(); });
        // A check still running answers through the bridge, which must outlive it.
        updater_->stop();
        if (setup_failure_) {
            return fatal("Failed to setup app: " + *setup_failure_);
        }
        return status;
    }

private:
    [[nodiscard]] const config::AppConfig& config() const { return *context_->config; }

    void open_windows() {
        for (const config::WindowConfig& window : config().windows) {
            if (!window.create) {
                continue;
            }
            auto created = platform_->create_window(shell::WindowOptions{
                .label = std::string(window.label),
                .title = std::string(window.title),
                .width = window.width,
                .height = window.height,
                .resizable = window.resizable,
                .decorations = window.decorations,
                .visible = window.visible,
                .focus = window.focus,
                .icon = context_->icon,
                .start_url = origin_ + "/" + std::string(window.url),
                .init_script = bridge::init_script(key_, origin_, socket_base_),
                .allowed_origin = origin_,
                .on_message = [this](std::string_view message,
                                     std::string_view page_uri) { bridge_->on_message(message, page_uri); },
                .on_closed = [this] { bridge_->detach(); },
                .on_files_dropped =
                    [this](std::vector<std::string> paths) { dropped_files_.dropped(std::move(paths)); },
            });
            if (!created) {
                setup_failure_ = created.error().message;
                platform_->quit(kFatalStatus);
                return;
            }
            bridge_->attach(*created);
        }
    }

    std::vector<std::string> arguments_;
    Result<std::string> executable_path_;
    bool automation_;
    std::vector<std::optional<std::string>> launch_files_;
    commands::DroppedFiles dropped_files_;
    std::unique_ptr<shell::Platform> platform_;
    bridge::Dispatcher dispatcher_{[](std::string_view operation, const bridge::CallContext& call) {
        return permissions::allows(operation, call.window_label, call.page_kind);
    }};
    std::shared_ptr<bridge::ResourceTable> resources_ = std::make_shared<bridge::ResourceTable>();
    std::shared_ptr<update::UpdaterService> updater_;
    bridge::ByteParcels parcels_{bridge::make_invocation_key};
    std::optional<AppContext> context_;
    std::string origin_;
    std::unique_ptr<shell::RepeatingTask> parcel_sweep_;
    std::string key_ = bridge::make_invocation_key();
    std::optional<bridge::ParcelRoute> parcel_route_;
    std::string socket_base_;
    std::optional<bridge::Bridge> bridge_;
    std::optional<std::string> setup_failure_;
};

}  // namespace

int run_application(const std::vector<std::string>& arguments) {
    warn_of_unknown_options(arguments);
    Application application(arguments);
    application.install_services();
    application.remove_leftovers();
    if (auto failed = application.build_context()) {
        return *failed;
    }
    if (auto failed = application.install_updater()) {
        return *failed;
    }
    if (auto failed = application.create_platform()) {
        return *failed;
    }
    application.serve_page();
    return application.run();
}

}  // namespace leafdock
