// The COM helpers the WebView2 glue builds its handlers from: reference counts, the interfaces a
// handler answers for, and calls passed to the function it wraps. Checked against an interface of
// the test's own, so they run in every build.
#include <gtest/gtest.h>

#include "platform/win32/win32_api.hpp"

#include <memory>
#include <string>

#include "platform/win32/win32_com.hpp"

namespace quorv::win32 {
namespace {

// An interface shaped like WebView2's completion handlers, with an identifier of the test's own.
struct ICountHandler : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, const wchar_t* text) = 0;
};
constexpr IID kCountHandlerId = {
    0x5a0c3e61, 0x2f4d, 0x4b8e, {0x9c, 0x11, 0x7d, 0x42, 0x90, 0x3b, 0xa6, 0x0e}};
constexpr IID kOtherId = {
    0x5a0c3e62, 0x2f4d, 0x4b8e, {0x9c, 0x11, 0x7d, 0x42, 0x90, 0x3b, 0xa6, 0x0e}};

TEST(ComHandler, InvokeCallsTheFunctionWithTheArguments) {
  std::wstring seen;
  HRESULT seen_result = S_OK;
  auto handler = make_handler<ICountHandler, HRESULT, const wchar_t*>(
      kCountHandlerId, [&](HRESULT result, const wchar_t* text) -> HRESULT {
        seen_result = result;
        seen = text;
        return E_ABORT;
      });
  EXPECT_EQ(handler->Invoke(E_FAIL, L"页面"), E_ABORT);
  EXPECT_EQ(seen_result, E_FAIL);
  EXPECT_EQ(seen, L"页面");
}

TEST(ComHandler, AnswersForItsInterfaceAndIUnknownOnly) {
  auto handler = make_handler<ICountHandler, HRESULT, const wchar_t*>(
      kCountHandlerId, [](HRESULT, const wchar_t*) -> HRESULT { return S_OK; });
  for (const IID* id : {&kCountHandlerId, &IID_IUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(handler->QueryInterface(*id, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(handler.get()));
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(handler->QueryInterface(kOtherId, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(handler->QueryInterface(kCountHandlerId, nullptr), E_POINTER);
}

TEST(ComHandler, TheLastReleaseFreesItAndReferencesAreShared) {
  // What the handler's function captured lives exactly as long as the handler.
  auto captured = std::make_shared<int>(0);
  const std::weak_ptr<int> watch = captured;
  ComRef<ICountHandler> kept;
  {
    auto handler = make_handler<ICountHandler, HRESULT, const wchar_t*>(
        kCountHandlerId,
        [captured = std::move(captured)](HRESULT, const wchar_t*) -> HRESULT { return S_OK; });
    kept = handler;  // a second reference
    EXPECT_EQ(handler->AddRef(), 3u);
    EXPECT_EQ(handler->Release(), 2u);
  }
  EXPECT_FALSE(watch.expired()) << "freed while a reference was left";
  ComRef<ICountHandler> moved = std::move(kept);
  EXPECT_FALSE(kept);
  ASSERT_TRUE(moved);
  moved.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(moved);
}

TEST(ComRef, ShareAddsAReferenceThatGoesWithIt) {
  auto handler = make_handler<ICountHandler, HRESULT, const wchar_t*>(
      kCountHandlerId, [](HRESULT, const wchar_t*) -> HRESULT { return S_OK; });
  {
    auto shared = ComRef<ICountHandler>::share(handler.get());
    EXPECT_EQ(shared.get(), handler.get());
    EXPECT_EQ(handler->AddRef(), 3u);
    handler->Release();
  }
  EXPECT_EQ(handler->AddRef(), 2u);  // the shared reference is gone again
  handler->Release();
}

}  // namespace
}  // namespace quorv::win32
