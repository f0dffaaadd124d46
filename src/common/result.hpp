#pragma once

#include <string>
#include <utility>
#include <variant>

namespace leafdock {

// What a caller may want to tell apart; the text stays what the user sees.
enum class ErrorKind {
    failed,         // nothing finer to say
    invalid_input,  // what the caller handed over cannot be used
    not_found,      // the thing named is not there
    access_denied,  // the system refused: permissions, a read-only or immutable file system
};

// A failure: its kind, the system's own error code where the system reported it (0 otherwise),
// and the one plain message the page will see.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::failed;
    int system_code = 0;
};

inline Error make_error(std::string message, ErrorKind kind = ErrorKind::failed) {
    return Error{std::move(message), kind, 0};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    [[nodiscard]] const Error& error() const& { return std::get<1>(state_); }
    [[nodiscard]] Error&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, Error> state_;
};

struct Unit {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

    [[nodiscard]] bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const Error& error() const& { return error_; }
    [[nodiscard]] Error&& error() && { return std::move(error_); }

private:
    Error error_;
    bool failed_ = false;
};

}  // namespace leafdock

// Passing a failure up is the common case; these keep it to one line.
//   LEAFDOCK_TRY(auto path, decode_path(args));   declares `path` from a Result<T>'s value
//   LEAFDOCK_TRY_VOID(check(path));               for a Result<void>
// On failure each returns the error from the enclosing function, whose result type must accept an Error.
#define LEAFDOCK_TRY_JOIN_(a, b) a##b
#define LEAFDOCK_TRY_NAME_(line) LEAFDOCK_TRY_JOIN_(leafdock_try_, line)
// The declaration and the name of the held outcome cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LEAFDOCK_TRY_WITH_(outcome, declaration, expression) \
    auto outcome = (expression);                             \
    if (!outcome) {                                          \
        return std::move(outcome).error();                   \
    }                                                        \
    declaration = std::move(outcome).value()
// NOLINTEND(bugprone-macro-parentheses)
#define LEAFDOCK_TRY(declaration, expression) LEAFDOCK_TRY_WITH_(LEAFDOCK_TRY_NAME_(__LINE__), declaration, expression)
#define LEAFDOCK_TRY_VOID(expression)                                          \
    do {                                                                       \
        if (auto leafdock_try_outcome = (expression); !leafdock_try_outcome) { \
            return std::move(leafdock_try_outcome).error();                    \
        }                                                                      \
    } while (false)
