#include "update/updater_service.hpp"

#include <system_error>

namespace leafdock::update {

void UpdaterService::call(std::string_view operation, const commands::Json& args,
                          const commands::CallContext& /*context*/, commands::Answer answer) {
    if (operation == "download" || operation == "download_and_install" || operation == "install") {
        answer(make_error("downloading and installing updates is not available yet"));
        return;
    }
    if (operation != "check") {
        answer(commands::operation_not_found("updater", operation));
        return;
    }
    auto options = decode_check_options(args);
    if (!options) {
        answer(options.error());
        return;
    }
    std::lock_guard lock(mutex_);
    if (stopped_) {
        answer(make_error("the updater has shut down"));
        return;
    }
    reap_finished_workers();
    Worker& worker = workers_.emplace_back();
    try {
        worker.thread = std::jthread(
            [this, options = std::move(*options), answer, finished = worker.finished](std::stop_token stop) {
                check(options, std::move(stop), answer);
                finished->store(true);
            });
    } catch (const std::system_error& failure) {
        workers_.pop_back();
        answer(make_error(std::string("unable to start the update check: ") + failure.what()));
    }
}

void UpdaterService::check(const CheckOptions& options, std::stop_token stop, const commands::Answer& answer) {
    auto found = check_for_update(settings_, identity_, options, transport_,
                                  [&stop](const HttpRequest& request) { return http_get(request, stop); });
    if (!found) {
        answer(found.error());
        return;
    }
    if (!*found) {
        answer(commands::Json(nullptr));
        return;
    }
    // Written out before the record is kept, so that a failed check leaves no record behind.
    auto info = update_info(0, **found);
    if (!info) {
        answer(info.error());
        return;
    }
    const std::uint32_t rid = resources_->add(std::make_shared<UpdateRecord>(std::move(**found)));
    (*info)["rid"] = rid;
    answer(std::move(*info));
}

void UpdaterService::reap_finished_workers() {
    workers_.remove_if([](const Worker& worker) { return worker.finished->load(); });
}

void UpdaterService::stop() {
    std::list<Worker> running;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        running.swap(workers_);
    }
    for (Worker& worker : running) {
        worker.thread.request_stop();
    }
    // Joined here, outside the lock, by the jthreads' destructors.
}

}  // namespace leafdock::update
