/*
 * Keeps shared objects under integer ids and lets the page release them through the close
 * operation. Lookups and closes share one lock, and a wrong id becomes an error answer.
 */
#include "bridge/resource_table.hpp"

namespace leafdock::bridge {

std::uint32_t ResourceTable::add_typed(std::shared_ptr<void> resource, std::type_index type) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_id_++;
    resources_.emplace(id, Entry{std::move(resource), type});
    return id;
}

bool ResourceTable::close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // Drops only the table's reference; a caller that got the resource earlier keeps it alive.
    return resources_.erase(id) > 0;
}

std::shared_ptr<void> ResourceTable::find(std::uint32_t id, std::type_index type) const {
    std::lock_guard lock(mutex_);
    auto it = resources_.find(id);
    // The type must match exactly, since get casts the untyped pointer without a further check.
    return it == resources_.end() || it->second.type != type ? nullptr : it->second.resource;
}

const std::array<OperationRow<ResourcesService>, 1> ResourcesService::kOperations{{
    {{"close", "{ rid: number }", "null"}, &ResourcesService::close},
}};

void ResourcesService::close(const Args& args, const CallContext& /*context*/, const Answer& answer) {
    auto id = args.u32("rid");
    if (!id) {
        answer(id.error());
        return;
    }
    // Closing the same id twice fails the second time.
    if (!table_->close(*id)) {
        answer(make_error("resource id " + std::to_string(*id) + " is invalid"));
        return;
    }
    answer(Json(nullptr));
}

}  // namespace leafdock::bridge
