/*
 * Serves the updater's four page operations. Each one decodes its arguments and looks up any
 * resource ids on the caller's thread, then hands the slow part to start(), which runs it on a
 * thread of its own and answers from there. A check leaves an UpdateRecord in the resource table,
 * a download leaves a VerifiedPackage, and an install takes the ids of both. mutex_ guards the
 * worker list and the stopped flag, which start() and stop() share.
 */
#include "update/updater_service.hpp"

#include <system_error>

#include "update/minisign.hpp"

namespace leafdock::update {

namespace {

using bridge::Json;

// The span borrows the text, so the string must outlive whatever uses the bytes.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};  // NOLINT(*-reinterpret-cast)
}

Error unknown_resource(std::uint32_t rid) { return make_error("resource id " + std::to_string(rid) + " is invalid"); }

}  // namespace

// The TypeScript shapes of the page's side; the answers are those of update_info() and of a resource id.
constexpr std::string_view kCheckArguments =
    "{ headers?: [string, string][]; timeout?: number; proxy?: string; target?: string; allowDowngrades?: boolean }";
constexpr std::string_view kUpdateInfoOrNull =
    "{ rid: number; currentVersion: string; version: string; date: string | null; body: string | null; "
    "rawJson: unknown } | null";
constexpr std::string_view kDownloadArguments =
    "{ rid: number; onEvent: Channel<UpdateDownloadEvent>; headers?: [string, string][]; timeout?: number }";

// A row ties an operation's name and shapes to the member that serves it. The row count is also in
// the header's declaration, so a new operation changes both.
const std::array<bridge::OperationRow<UpdaterService>, 4> UpdaterService::kOperations{{
    {{"check", kCheckArguments, kUpdateInfoOrNull}, &UpdaterService::run_check},
    {{"download", kDownloadArguments, "number"}, &UpdaterService::run_download},
    {{"download_and_install", kDownloadArguments, "null"}, &UpdaterService::run_download_and_install},
    {{"install", "{ updateRid: number; bytesRid: number }", "null"}, &UpdaterService::run_install},
}};

void UpdaterService::run_check(const bridge::Args& args, const bridge::CallContext& /*context*/,
                               const bridge::Answer& answer) {
    auto options = decode_check_options(args.json());
    if (!options) {
        answer(options.error());
        return;
    }
    // The task owns its options because it outlasts this call. Capturing this is sound because the
    // destructor runs stop(), which joins the workers while the members still exist.
    start([this, options = std::move(*options)](std::stop_token stop) { return check(options, std::move(stop)); },
          answer);
}

void UpdaterService::run_download(const bridge::Args& args, const bridge::CallContext& context,
                                  const bridge::Answer& answer) {
    download_then(false, args, context, answer);
}

void UpdaterService::run_download_and_install(const bridge::Args& args, const bridge::CallContext& context,
                                              const bridge::Answer& answer) {
    download_then(true, args, context, answer);
}

// Bad arguments and unknown ids are answered here, before a thread is started. After verification,
// install decides the rest: false stores the bytes and answers with their new resource id, true
// passes them to install_ and answers null.
void UpdaterService::download_then(bool install, const bridge::Args& args, const bridge::CallContext& context,
                                   const bridge::Answer& answer) {
    const std::string_view operation = args.operation();
    auto options = decode_download_options(args.json(), operation);
    if (!options) {
        answer(options.error());
        return;
    }
    auto events = bridge::decode_channel(args.json(), operation, "onEvent", context.channel_sink);
    if (!events) {
        answer(events.error());
        return;
    }
    auto record = resources_->get<UpdateRecord>(options->rid);
    if (!record) {
        answer(unknown_resource(options->rid));
        return;
    }
    start(
        [this, install, record, options = std::move(*options),
         events = std::move(*events)](std::stop_token stop) -> Result<Json> {
            LEAFDOCK_TRY(std::string package, download(*record, options, *events, std::move(stop)));
            if (!install) {
                return Json(resources_->add(std::make_shared<VerifiedPackage>(VerifiedPackage{std::move(package)})));
            }
            // An install function that ends the process on success, as the Windows
            // install_package() does, does not come back to the null answer below.
            LEAFDOCK_TRY_VOID(install_(*record, bytes_of(package)));
            return Json(nullptr);
        },
        answer);
}

// The bytes are not verified again: download_then() makes a VerifiedPackage only after download()
// has checked the signature, and code that makes one elsewhere must keep that order.
void UpdaterService::run_install(const bridge::Args& args, const bridge::CallContext& /*context*/,
                                 const bridge::Answer& answer) {
    auto update_rid = args.u32("updateRid");
    if (!update_rid) {
        answer(update_rid.error());
        return;
    }
    auto bytes_rid = args.u32("bytesRid");
    if (!bytes_rid) {
        answer(bytes_rid.error());
        return;
    }
    auto record = resources_->get<UpdateRecord>(*update_rid);
    auto package = resources_->get<VerifiedPackage>(*bytes_rid);
    if (!record || !package) {
        // If both ids are unknown, the error names updateRid.
        answer(unknown_resource(record ? *bytes_rid : *update_rid));
        return;
    }
    // The stop token is ignored, so stop() waits until a running installation returns.
    start(
        [this, record, package](const std::stop_token& /*stop*/) -> Result<Json> {
            LEAFDOCK_TRY_VOID(install_(*record, bytes_of(package->bytes)));
            return Json(nullptr);
        },
        answer);
}

// The lock is held from the stopped_ check until the worker is listed, so stop() either finds the
// worker or has it refused. Failures are answered under the lock too, so an answer must not call
// back into this service on the same thread.
void UpdaterService::start(Task task, const bridge::Answer& answer) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        answer(make_error("the updater has shut down"));
        return;
    }
    reap_finished_workers();
    Worker& worker = workers_.emplace_back();
    try {
        // The thread holds its own share of the flag: a Worker's members are destroyed in reverse
        // order, so its finished pointer goes before the thread is joined.
        worker.thread =
            std::jthread([task = std::move(task), answer, finished = worker.finished](std::stop_token stop) {
                answer(task(std::move(stop)));
                // Set after the answer, so that a reaped worker has already answered and joining
                // it takes hardly any time.
                finished->store(true);
            });
    } catch (const std::system_error& failure) {
        // Without a thread the flag would stay false, and reaping would leave this entry in the
        // list.
        workers_.pop_back();
        answer(make_error(std::string("unable to start the updater's work: ") + failure.what()));
    }
}

Result<Json> UpdaterService::check(const CheckOptions& options, std::stop_token stop) {
    LEAFDOCK_TRY(std::optional<UpdateRecord> found,
                 check_for_update(settings_, identity_, options, transport_, limits_,
                                  [&stop](const HttpRequest& request) { return http_get(request, stop); }));
    if (!found) {
        return Json(nullptr);
    }
    // Written out before the record is kept, so that a failed check leaves no record behind.
    LEAFDOCK_TRY(Json info, update_info(0, *found));
    // Replaces the 0 written above, since the id exists only once the table holds the record. The
    // move is harmless because info is already complete.
    info["rid"] = resources_->add(std::make_shared<UpdateRecord>(std::move(*found)));
    return info;
}

Result<std::string> UpdaterService::download(const UpdateRecord& record, const DownloadOptions& options,
                                             bridge::Channel& events, std::stop_token stop) {
    // The callbacks borrow events, which the task keeps alive during the transfer. A length of
    // 1000 is sent as contentLength 1000, an unknown one as null.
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
    LEAFDOCK_TRY(std::string body,
                 http_download(package_request(record, options, transport_, limits_), observer, std::move(stop)));
    // Tells only that the transfer is over: the signature check comes next, so the page can see
    // Finished and still get a failure as its answer.
    events.send(Json{{"event", "Finished"}});
    // Nothing of the package reaches the disk before this point.
    LEAFDOCK_TRY_VOID(verify_minisign(record.settings.pubkey, record.signature, bytes_of(body)));
    return body;
}

// Erasing a Worker joins its thread through the jthread destructor. Call with mutex_ held.
void UpdaterService::reap_finished_workers() {
    workers_.remove_if([](const Worker& worker) { return worker.finished->load(); });
}

// A later call finds the list empty, so the destructor may follow an explicit stop(). Do not call
// it from a worker, as a thread cannot join itself.
void UpdaterService::stop() {
    std::list<Worker> running;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        running.swap(workers_);
    }
    // All are asked to stop before the first is joined, so the transfers wind down together and
    // not one after another.
    for (Worker& worker : running) {
        worker.thread.request_stop();
    }
    // Joined here, outside the lock, by the jthreads' destructors.
}

}  // namespace leafdock::update
