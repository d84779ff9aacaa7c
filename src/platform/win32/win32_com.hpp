#pragma once
// Two small COM helpers of our own for the WebView2 glue (the SDK's WRL helpers are not part of
// mingw-w64): an owning interface pointer, and a completion or event handler object whose one
// Invoke method calls a std::function. Neither depends on the SDK's header.
#include "platform/win32/win32_api.hpp"
// After windows.h; WIN32_LEAN_AND_MEAN leaves IUnknown out of it.
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

namespace quorv::win32 {

// Holds one reference; releases it when it goes.
template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  // Takes a new reference to `raw` (it stays the caller's too).
  static ComRef share(Interface* raw) {
    ComRef ref;
    ref.raw_ = raw;
    if (raw != nullptr) raw->AddRef();
    return ref;
  }
  ComRef(const ComRef& other) : raw_(other.raw_) {
    if (raw_ != nullptr) raw_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(raw_, other.raw_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (raw_ != nullptr) std::exchange(raw_, nullptr)->Release();
  }
  // For calls that hand out a new reference: Get…(&ref.out()).
  Interface** out() {
    reset();
    return &raw_;
  }
  Interface* get() const { return raw_; }
  Interface* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  Interface* raw_ = nullptr;
};

// A COM object implementing `Interface` (IUnknown plus one Invoke(Args...)), for WebView2's
// completion and event handlers. `iid` is the interface's identifier as its SDK header names it.
template <class Interface, class... Args>
class InvokeHandler final : public Interface {
 public:
  InvokeHandler(const IID& iid, std::function<HRESULT(Args...)> invoke)
      : iid_(iid), invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  ~InvokeHandler() = default;

  std::atomic<ULONG> references_{1};
  IID iid_;
  std::function<HRESULT(Args...)> invoke_;
};

// A new handler, owned by the returned reference; pass `.get()` to the call that keeps its own.
// The arguments are named, not deduced: make_handler<Interface, A, B>(iid, lambda).
template <class Interface, class... Args>
ComRef<Interface> make_handler(const IID& iid,
                               std::type_identity_t<std::function<HRESULT(Args...)>> invoke) {
  ComRef<Interface> ref;
  *ref.out() = new InvokeHandler<Interface, Args...>(iid, std::move(invoke));
  return ref;
}

}  // namespace quorv::win32
