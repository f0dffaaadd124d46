#include "host/application.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "commands/dispatcher.hpp"
#include "commands/file_commands.hpp"
#include "commands/resource_table.hpp"
#include "host/app_info_service.hpp"
#include "host/asset_server.hpp"
#include "host/bridge.hpp"
#include "host/context.hpp"
#include "host/parcel_route.hpp"
#include "host/permissions.hpp"
#include "shell/scripted_dialogs.hpp"
#include "update/process_service.hpp"
#include "update/updater_service.hpp"

namespace leafdock {

namespace {

constexpr int kFatalStatus = 101;
constexpr std::size_t kContextStackBytes = std::size_t{8} * 1024 * 1024;

int fatal(const std::string& message) {
    std::cerr << message << '\n';
    return kFatalStatus;
}

std::string origin_of(const config::AppConfig& config) {
    return std::string(config.scheme) + "://" + std::string(config.scheme_host);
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

}  // namespace

int run_application(const std::vector<std::string>& arguments) {
    const bool automation =
        config::automation_build() && std::find(arguments.begin(), arguments.end(), "--automation") != arguments.end();

    std::unique_ptr<shell::Platform> platform;
    commands::Dispatcher dispatcher([](std::string_view operation, const commands::CallContext& call) {
        return permissions::allows(operation, call.window_label, call.page_kind);
    });

    dispatcher.add_service("updater", std::make_shared<update::UnavailableUpdater>());
    dispatcher.add_service("process", std::make_shared<update::ProcessService>(
                                          update::ProcessControl{
                                              .exit = [&platform](int status) { platform->quit(status); },
                                              .executable_path = shell::current_executable_path,
                                              .spawn = shell::spawn_detached,
                                          },
                                          arguments));
    auto resources = std::make_shared<commands::ResourceTable>();
    dispatcher.add_service("resources", std::make_shared<commands::ResourcesService>(resources));
    commands::ByteParcels parcels(bridge::make_invocation_key);
    commands::add_file_commands(
        dispatcher, [&platform]() -> shell::Dialogs& { return platform->dialogs(); }, &parcels);

    std::optional<AppContext> context;
    auto started = shell::run_on_thread_with_stack(kContextStackBytes, "leafdock-context",
                                                   [&context] { context = build_context(); });
    if (!started) {
        return fatal("unable to create thread with 8MiB stack");
    }
    if (!context) {
        return fatal("the generated application context failed during its creation");
    }
    const config::AppConfig& config = *context->config;
    const std::string origin = origin_of(config);

    auto made = shell::make_platform({.app_id = std::string(config.identity.identifier),
                                      .app_name = std::string(config.identity.product_name),
                                      .automation = automation},
                                     test_dialogs());
    if (!made) {
        return fatal("error while running the application: " + made.error().message);
    }
    platform = std::move(made).value();
    // The parcel of an abandoned call gives its memory back even when no other call parks one.
    const auto parcel_sweep = platform->run_every(std::chrono::seconds(10), [&parcels] { parcels.sweep(); });
    dispatcher.add_service("app", std::make_shared<AppInfoService>(config, platform->engine_version()));

    const std::string key = bridge::make_invocation_key();
    bridge::ParcelRoute parcel_route(parcels, key, origin);
    platform->register_scheme(std::string(config.scheme),
                              [&context, &parcel_route, origin](shell::SchemeRequest request) {
                                  if (auto answer = parcel_route.serve(request)) {
                                      return std::move(*answer);
                                  }
                                  return assets::serve_asset(context->assets, request.uri, origin);
                              });
    // Without the loopback socket the page moves its bytes over the scheme, more slowly.
    auto socket = platform->serve_loopback_socket(
        [&parcel_route](const shell::SocketOpened& opened) { return parcel_route.plan_socket(opened); });
    const std::string socket_base = socket ? *socket : std::string();

    bridge::Bridge bridge(*platform, dispatcher, key, origin);
    std::optional<std::string> setup_failure;
    int status = platform->run([&] {
        for (const config::WindowConfig& window : config.windows) {
            if (!window.create) {
                continue;
            }
            shell::WindowOptions options{
                .label = std::string(window.label),
                .title = std::string(window.title),
                .width = window.width,
                .height = window.height,
                .resizable = window.resizable,
                .decorated = window.decorations,
                .visible = window.visible,
                .focus = window.focus,
                .icon = context->icon,
                .start_url = origin + "/" + std::string(window.url),
                .init_script = bridge::init_script(key, origin, socket_base),
                .allowed_origin = origin,
                .on_message = [&bridge](std::string_view message,
                                        std::string_view page_uri) { bridge.on_message(message, page_uri); },
                .on_closed = [&bridge] { bridge.detach(); },
            };
            auto created = platform->create_window(options);
            if (!created) {
                setup_failure = created.error().message;
                platform->quit(kFatalStatus);
                return;
            }
            bridge.attach(*created);
        }
    });
    if (setup_failure) {
        return fatal("Failed to setup app: " + *setup_failure);
    }
    return status;
}

}  // namespace leafdock
