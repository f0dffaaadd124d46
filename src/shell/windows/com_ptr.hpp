#pragma once

#include <objbase.h>

#include <utility>

namespace leafdock::shell {

// Owns one reference to a COM object.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : object_(other.object_) { add_ref(); }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes over a reference the caller already holds.
    static ComPtr adopt(Interface* object) {
        ComPtr owner;
        owner.object_ = object;
        return owner;
    }

    [[nodiscard]] Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // For the out parameter of a call that hands over a reference; drops the one held before.
    Interface** put() {
        reset();
        return &object_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    void reset() {
        if (object_ != nullptr) {
            std::exchange(object_, nullptr)->Release();
        }
    }

    // The same object seen through another of its interfaces; empty when it has none such.
    template <typename Other>
    [[nodiscard]] ComPtr<Other> as() const {
        ComPtr<Other> other;
        if (object_ != nullptr) {
            object_->QueryInterface(__uuidof(Other), other.put_void());
        }
        return other;
    }

private:
    void add_ref() {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }

    Interface* object_ = nullptr;
};

// Owns a string the system allocated with CoTaskMemAlloc.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    CoTaskString(CoTaskString&&) = delete;
    CoTaskString& operator=(CoTaskString&&) = delete;
    ~CoTaskString() { CoTaskMemFree(text_); }

    [[nodiscard]] const wchar_t* get() const { return text_; }
    wchar_t** put() {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }

private:
    wchar_t* text_ = nullptr;
};

// COM for the calling thread, in the single-threaded apartment the shell's dialogs and the web view
// need, for as long as it lives. A thread that already has its apartment keeps it.
class ComApartment {
public:
    ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ComApartment(ComApartment&&) = delete;
    ComApartment& operator=(ComApartment&&) = delete;
    ~ComApartment() {
        if (initialised_) {
            CoUninitialize();
        }
    }

private:
    bool initialised_;
};

}  // namespace leafdock::shell
