#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"
#include "bridge/resource_table.hpp"
#include "update/update_check.hpp"

namespace leafdock::update {

// Puts verified package bytes in place, the platform's way (see package_installer.hpp).
using Install = std::function<Result<void>(const UpdateRecord& record, std::span<const std::uint8_t> package)>;

// A package downloaded and verified by `plugin:updater|download`, kept for a later `install`.
struct VerifiedPackage {
    std::string bytes;
};

// `plugin:updater|check`, `download`, `download_and_install` and `install`. Each call runs on a
// worker thread and answers from there; the bridge carries the answer to the main thread.
// `limits` end the requests of calls that name no time-out; only tests make them shorter.
class UpdaterService final : public bridge::Service {
public:
    static constexpr std::string_view kName = "updater";
    static std::vector<bridge::Signature> signatures() { return bridge::signatures_of(kOperations); }

    UpdaterService(UpdaterSettings settings, HostIdentity identity, std::shared_ptr<bridge::ResourceTable> resources,
                   Install install, HttpRequest transport = {}, TransferLimits limits = {})
        : settings_(std::move(settings)),
          identity_(std::move(identity)),
          resources_(std::move(resources)),
          install_(std::move(install)),
          transport_(std::move(transport)),
          limits_(limits) {}
    ~UpdaterService() override { stop(); }
    UpdaterService(const UpdaterService&) = delete;
    UpdaterService& operator=(const UpdaterService&) = delete;
    UpdaterService(UpdaterService&&) = delete;
    UpdaterService& operator=(UpdaterService&&) = delete;

    void call(std::string_view operation, const bridge::Json& args, const bridge::CallContext& context,
              bridge::Answer answer) override {
        bridge::run_operation(*this, kName, kOperations, operation, args, context, answer);
    }

    // Aborts running transfers (each still answers, with a failure) and waits for them; later
    // calls are refused. The host calls it before the bridge that carries the answers goes away.
    void stop();

private:
    static const std::array<bridge::OperationRow<UpdaterService>, 4> kOperations;

    void run_check(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void run_download(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void run_download_and_install(const bridge::Args& args, const bridge::CallContext& context,
                                  const bridge::Answer& answer);
    void run_install(const bridge::Args& args, const bridge::CallContext& context, const bridge::Answer& answer);
    void download_then(bool install, const bridge::Args& args, const bridge::CallContext& context,
                       const bridge::Answer& answer);

    using Task = std::function<Result<bridge::Json>(std::stop_token stop)>;

    void start(Task task, const bridge::Answer& answer);
    Result<bridge::Json> check(const CheckOptions& options, std::stop_token stop);
    // The package of `record`, announced on `events` as it arrives, and verified.
    Result<std::string> download(const UpdateRecord& record, const DownloadOptions& options, bridge::Channel& events,
                                 std::stop_token stop);
    void reap_finished_workers();

    UpdaterSettings settings_;
    HostIdentity identity_;
    std::shared_ptr<bridge::ResourceTable> resources_;
    Install install_;
    HttpRequest transport_;
    TransferLimits limits_;

    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    };
    std::mutex mutex_;
    std::list<Worker> workers_;
    bool stopped_ = false;
};

}  // namespace leafdock::update
