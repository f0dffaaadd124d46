#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>

#include "bridge/dispatcher.hpp"
#include "bridge/operation_table.hpp"

namespace leafdock::bridge {

// Objects the host keeps for the page between calls (a found update, say), by integer id.
// Services on worker threads add and take them, so every access is locked.
class ResourceTable {
public:
    template <typename T>
    std::uint32_t add(std::shared_ptr<T> resource) {
        return add_typed(std::move(resource), typeid(T));
    }

    // Null when no resource has that id, or when the one it has is of another kind: an id comes
    // from the page, which may name a resource of one kind where another is wanted.
    template <typename T>
    std::shared_ptr<T> get(std::uint32_t id) const {
        return std::static_pointer_cast<T>(find(id, typeid(T)));
    }

    // False when no resource has that id.
    bool close(std::uint32_t id);

private:
    struct Entry {
        std::shared_ptr<void> resource;
        std::type_index type;
    };
    std::uint32_t add_typed(std::shared_ptr<void> resource, std::type_index type);
    std::shared_ptr<void> find(std::uint32_t id, std::type_index type) const;

    mutable std::mutex mutex_;
    std::map<std::uint32_t, Entry> resources_;
    std::uint32_t next_id_ = 1;
};

// `plugin:resources|close` with `rid`.
class ResourcesService final : public Service {
public:
    static constexpr std::string_view kName = "resources";
    static std::vector<Signature> signatures() { return signatures_of(kOperations); }

    explicit ResourcesService(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

    void call(std::string_view operation, const Json& args, const CallContext& context, Answer answer) override {
        run_operation(*this, kName, kOperations, operation, args, context, answer);
    }

private:
    static const std::array<OperationRow<ResourcesService>, 1> kOperations;

    void close(const Args& args, const CallContext& context, const Answer& answer);

    std::shared_ptr<ResourceTable> table_;
};

}  // namespace leafdock::bridge
