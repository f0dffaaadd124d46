#pragma once

#include <objbase.h>

#include <functional>
#include <new>

#include "shell/windows/com_object.hpp"
#include "shell/windows/com_ptr.hpp"

namespace leafdock::shell {

// A COM object for a callback interface whose one method of its own is `HRESULT Invoke(Args...)`:
// the completion and event handlers the web view calls back. Invoke runs `function`; an exception
// never crosses into the caller, which is not C++, and counts as a failure. The object lives as
// long as anyone holds a reference, which the web view may keep after the call that passed it.
template <typename Interface, typename... Args>
class ComHandler final : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(Args...)>;

    static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new (std::nothrow) ComHandler(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return function_ ? function_(args...) : S_OK;
        } catch (...) {
            return E_FAIL;
        }
    }

private:
    explicit ComHandler(Function function) : function_(std::move(function)) {}
    ~ComHandler() override = default;

    Function function_;
};

}  // namespace leafdock::shell
