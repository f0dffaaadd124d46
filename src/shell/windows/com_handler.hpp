#pragma once

#include <objbase.h>

#include <atomic>
#include <functional>
#include <new>

#include "shell/windows/com_ptr.hpp"

namespace leafdock::shell {

// A COM object for a callback interface whose one method of its own is `HRESULT Invoke(Args...)`:
// the completion and event handlers the web view calls back. Invoke runs `function`; an exception
// never crosses into the caller, which is not C++, and counts as a failure. The object lives as
// long as anyone holds a reference, which the web view may keep after the call that passed it.
template <typename Interface, typename... Args>
class ComHandler final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    static ComPtr<Interface> make(Function function) {
        return ComPtr<Interface>::adopt(new (std::nothrow) ComHandler(std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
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
    ~ComHandler() = default;

    std::atomic<ULONG> references_{1};
    Function function_;
};

}  // namespace leafdock::shell
