#include "update/updater_service.hpp"

#include <system_error>

#include "update/minisign.hpp"

namespace leafdock::update {

namespace {

using commands::Json;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};  // NOLINT(*-reinterpret-cast)
}

Error unknown_resource(std::uint32_t rid) { return make_error("resource id " + std::to_string(rid) + " is invalid"); }

}  // namespace

void UpdaterService::call(std::string_view operation, const Json& args, const commands::CallContext& context,
                          commands::Answer answer) {
    if (operation == "check") {
        auto options = decode_check_options(args);
        if (!options) {
            answer(options.error());
            return;
        }
        start([this, options = std::move(*options)](std::stop_token stop) { return check(options, std::move(stop)); },
              answer);
        return;
    }
    if (operation == "download" || operation == "download_and_install") {
        auto options = decode_download_options(args, operation);
        if (!options) {
            answer(options.error());
            return;
        }
        auto events = commands::decode_channel(args, operation, "onEvent", context.channel_sink);
        if (!events) {
            answer(events.error());
            return;
        }
        auto record = resources_->get<UpdateRecord>(options->rid);
        if (!record) {
            answer(unknown_resource(options->rid));
            return;
        }
        const bool install = operation == "download_and_install";
        start(
            [this, install, record, options = std::move(*options),
             events = std::move(*events)](std::stop_token stop) -> Result<Json> {
                auto package = download(*record, options, *events, std::move(stop));
                if (!package) {
                    return package.error();
                }
                if (!install) {
                    return Json(
                        resources_->add(std::make_shared<VerifiedPackage>(VerifiedPackage{std::move(*package)})));
                }
                if (auto installed = install_(*record, bytes_of(*package)); !installed) {
                    return installed.error();
                }
                return Json(nullptr);
            },
            answer);
        return;
    }
    if (operation == "install") {
        const commands::Args decoded(args, operation);
        auto update_rid = decoded.u32("updateRid");
        if (!update_rid) {
            answer(update_rid.error());
            return;
        }
        auto bytes_rid = decoded.u32("bytesRid");
        if (!bytes_rid) {
            answer(bytes_rid.error());
            return;
        }
        auto record = resources_->get<UpdateRecord>(*update_rid);
        auto package = resources_->get<VerifiedPackage>(*bytes_rid);
        if (!record || !package) {
            answer(unknown_resource(record ? *bytes_rid : *update_rid));
            return;
        }
        start(
            [this, record, package](const std::stop_token& /*stop*/) -> Result<Json> {
                if (auto installed = install_(*record, bytes_of(package->bytes)); !installed) {
                    return installed.error();
                }
                return Json(nullptr);
            },
            answer);
        return;
    }
    answer(commands::operation_not_found("updater", operation));
}

void UpdaterService::start(Task task, const commands::Answer& answer) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        answer(make_error("the updater has shut down"));
        return;
    }
    reap_finished_workers();
    Worker& worker = workers_.emplace_back();
    try {
        worker.thread =
            std::jthread([task = std::move(task), answer, finished = worker.finished](std::stop_token stop) {
                answer(task(std::move(stop)));
                finished->store(true);
            });
    } catch (const std::system_error& failure) {
        workers_.pop_back();
        answer(make_error(std::string("unable to start the updater's work: ") + failure.what()));
    }
}

Result<Json> UpdaterService::check(const CheckOptions& options, std::stop_token stop) {
    auto found = check_for_update(settings_, identity_, options, transport_, limits_,
                                  [&stop](const HttpRequest& request) { return http_get(request, stop); });
    if (!found) {
        return found.error();
    }
    if (!*found) {
        return Json(nullptr);
    }
    // Written out before the record is kept, so that a failed check leaves no record behind.
    auto info = update_info(0, **found);
    if (!info) {
        return info.error();
    }
    (*info)["rid"] = resources_->add(std::make_shared<UpdateRecord>(std::move(**found)));
    return info;
}

Result<std::string> UpdaterService::download(const UpdateRecord& record, const DownloadOptions& options,
                                             commands::Channel& events, std::stop_token stop) {
    const DownloadObserver observer{
        .started =
            [&events](std::optional<std::uint64_t> length) {
                events.send(
                    Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
            },
        .progress =
            [&events](std::size_t bytes) {
                events.send(Json{{"event", "Progress"}, {"data", {{"chunkLength", bytes}}}});
            },
    };
    auto body = http_download(package_request(record, options, transport_, limits_), observer, std::move(stop));
    if (!body) {
        return body.error();
    }
    events.send(Json{{"event", "Finished"}});
    // Nothing of the package reaches the disk before this point.
    if (auto verified = verify_minisign(record.settings.pubkey, record.signature, bytes_of(*body)); !verified) {
        return verified.error();
    }
    return body;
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
