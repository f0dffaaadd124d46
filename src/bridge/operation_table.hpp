#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/dispatcher.hpp"

namespace leafdock::bridge {

// An operation as the page sees it: its name, the TypeScript type of its argument object ("" when it
// takes none) and of its answer. The page's command map is generated from these.
struct Signature {
    std::string_view name;
    std::string_view arguments;
    std::string_view answer;
};

// A row of a command table: a command of the host's own page, run by a member of `Owner` on the
// main thread.
template <typename Owner>
struct CommandRow {
    Signature signature;
    Result<Json> (Owner::*run)(const Args& args);
};

// A row of a service's table: the member of `Owner` that runs the operation and answers it exactly
// once, possibly later and from another thread.
template <typename Owner>
struct OperationRow {
    Signature signature;
    void (Owner::*run)(const Args& args, const CallContext& context, const Answer& answer);
};

template <typename Row, std::size_t N>
std::vector<Signature> signatures_of(const std::array<Row, N>& table) {
    std::vector<Signature> signatures;
    signatures.reserve(N);
    for (const Row& row : table) {
        signatures.push_back(row.signature);
    }
    return signatures;
}

// Runs the row of `table` named `operation` on `owner`; a name without a row is answered as not found.
template <typename Owner, std::size_t N>
void run_operation(Owner& owner, std::string_view service, const std::array<OperationRow<Owner>, N>& table,
                   std::string_view operation, const Json& args, const CallContext& context, const Answer& answer) {
    for (const OperationRow<Owner>& row : table) {
        if (row.signature.name == operation) {
            (owner.*row.run)(Args(args, operation), context, answer);
            return;
        }
    }
    answer(operation_not_found(service, operation));
}

// Adds every row of `table` to `dispatcher` as a command run by `owner`.
template <typename Owner, std::size_t N>
void add_commands(Dispatcher& dispatcher, const std::shared_ptr<Owner>& owner,
                  const std::array<CommandRow<Owner>, N>& table) {
    for (const CommandRow<Owner>& row : table) {
        dispatcher.add_command(std::string(row.signature.name),
                               [owner, run = row.run](const Args& args) { return ((*owner).*run)(args); });
    }
}

// A service's name and the signatures of its operations.
struct ServiceSignatures {
    std::string_view service;
    std::vector<Signature> operations;
};

}  // namespace leafdock::bridge
