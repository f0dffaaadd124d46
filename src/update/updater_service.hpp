#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "commands/dispatcher.hpp"
#include "commands/resource_table.hpp"
#include "update/update_check.hpp"

namespace leafdock::update {

// `plugin:updater|check`: asks the endpoints on a worker thread and answers from there; the
// bridge carries the answer to the main thread. The download operations come later.
class UpdaterService final : public commands::Service {
public:
    UpdaterService(UpdaterSettings settings, HostIdentity identity, std::shared_ptr<commands::ResourceTable> resources,
                   HttpRequest transport = {})
        : settings_(std::move(settings)),
          identity_(std::move(identity)),
          resources_(std::move(resources)),
          transport_(std::move(transport)) {}
    ~UpdaterService() override { stop(); }
    UpdaterService(const UpdaterService&) = delete;
    UpdaterService& operator=(const UpdaterService&) = delete;
    UpdaterService(UpdaterService&&) = delete;
    UpdaterService& operator=(UpdaterService&&) = delete;

    void call(std::string_view operation, const commands::Json& args, const commands::CallContext& context,
              commands::Answer answer) override;

    // Aborts running checks (each still answers, with a failure) and waits for them; later
    // calls are refused. The host calls it before the bridge that carries the answers goes away.
    void stop();

private:
    void check(const CheckOptions& options, std::stop_token stop, const commands::Answer& answer);
    void reap_finished_workers();

    UpdaterSettings settings_;
    HostIdentity identity_;
    std::shared_ptr<commands::ResourceTable> resources_;
    HttpRequest transport_;

    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
    };
    std::mutex mutex_;
    std::list<Worker> workers_;
    bool stopped_ = false;
};

}  // namespace leafdock::update
