#include "shell/windows/com_handler.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// A callback interface of the web view's shape, declared for this test.
MIDL_INTERFACE("5c6f5a3e-3b1e-4a5c-9d7e-1f2a3b4c5d6e")
ITestCompletedHandler : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, int value) = 0;
};
__CRT_UUID_DECL(ITestCompletedHandler, 0x5c6f5a3e, 0x3b1e, 0x4a5c, 0x9d, 0x7e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d, 0x6e)

namespace leafdock::shell {
namespace {

using TestHandler = ComHandler<ITestCompletedHandler, HRESULT, int>;

TEST(ComHandler, CallsItsFunctionAndLivesWhileReferenced) {
    auto alive = std::make_shared<int>(0);
    int seen = 0;
    ComPtr<ITestCompletedHandler> handler = TestHandler::make([alive, &seen](HRESULT error, int value) {
        seen = value;
        return error;
    });
    ASSERT_TRUE(handler);
    EXPECT_EQ(alive.use_count(), 2);
    EXPECT_EQ(handler->Invoke(S_OK, 7), S_OK);
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(handler->Invoke(E_ABORT, 8), E_ABORT);

    // The web view keeps a reference of its own past the call: the function stays alive for it.
    ComPtr<IUnknown> kept_by_the_caller = handler.as<IUnknown>();
    handler.reset();
    EXPECT_EQ(alive.use_count(), 2);
    kept_by_the_caller.reset();
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(ComHandler, AnswersOnlyItsOwnInterfaces) {
    ComPtr<ITestCompletedHandler> handler = TestHandler::make([](HRESULT, int) { return S_OK; });
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(handler.get()));
    ComPtr<IDispatch> other;
    EXPECT_EQ(handler->QueryInterface(IID_IDispatch, other.put_void()), E_NOINTERFACE);
    EXPECT_EQ(other.get(), nullptr);
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Two references now: ours and the one QueryInterface gave; each Release gives one back.
    EXPECT_EQ(handler->AddRef(), 3U);
    EXPECT_EQ(handler->Release(), 2U);
}

TEST(ComHandler, AnExceptionDoesNotCrossTheCall) {
    ComPtr<ITestCompletedHandler> handler =
        TestHandler::make([](HRESULT, int) -> HRESULT { throw std::runtime_error("inside the handler"); });
    EXPECT_EQ(handler->Invoke(S_OK, 1), E_FAIL);
    EXPECT_EQ(TestHandler::make(nullptr)->Invoke(S_OK, 1), S_OK);
}

}  // namespace
}  // namespace leafdock::shell
