/*
 * Two tests pin the WebView2 declarations without a browser or a real WebView2 object. The first
 * poses a table of recording functions as each interface's vtable, calls a declared method through
 * it and compares the index left in g_called with the expected slot. The second expands the
 * header's list of IIDs into a map of text and compares it with the released values. g_called is
 * shared by the recording functions, so each call has to go through slot_of, which clears it
 * beforehand and reads it straight after.
 */
#include "shell/windows/webview2/webview2_interfaces.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The declarations against the released WebView2 SDK: the runtime finds a method by its place in
// the vtable and an interface by its IID, so a slot or an IID that drifts compiles and crashes only
// on a real Windows. The numbers here are the SDK's (IDL order, IUnknown's three slots first).
namespace {

// A stand-in whose every vtable entry records its own index: calling a declared method through it
// tells which slot the compiled call uses.
int g_called = -1;

// One function is instantiated per index, so the function reached tells which entry was taken. It
// names just the object pointer and ignores the call's other arguments. Under the 64-bit Windows
// calling convention the caller clears the stack, so the surplus arguments do no harm.
template <int Index>
HRESULT STDMETHODCALLTYPE record(void* /*self*/) {
    g_called = Index;
    return S_OK;
}

// The indices come as a template pack because record needs a compile-time number for each entry. A
// sequence of three gives {&record<0>, &record<1>, &record<2>}, so entry n records n.
template <int... Index>
constexpr std::array<void*, sizeof...(Index)> recording_table(std::integer_sequence<int, Index...> /*unused*/) {
    return {reinterpret_cast<void*>(&record<Index>)...};
}

// Entries 0 to 127. The highest slot expected below is 116, so a method that drifts by up to
// eleven places still lands on an entry and is reported by number. Raise the size before checking
// an interface whose slots go beyond 127.
const auto kRecordingTable = recording_table(std::make_integer_sequence<int, 128>{});

// Has the layout that a COM object shows its callers: the first word points to the vtable. It
// holds nothing else, so one instance can pose as each interface in turn.
struct Recorder {
    void* const* vtable = kRecordingTable.data();
};

// No object of type Interface stands behind the result, so it is fit for virtual calls and nothing
// more. The Recorder has to outlive the pointer.
template <typename Interface>
Interface* as(Recorder& recorder) {
    return reinterpret_cast<Interface*>(&recorder);
}

template <typename Call>
int slot_of(Call call) {
    // -1 is no table index: a lambda that reaches no entry gives -1 instead of the slot left by
    // the row before.
    g_called = -1;
    call();
    return g_called;
}

// Each row holds a method's name, the slot its call reached and the slot it must have. The rows
// are written by hand, so a method the backend starts to use needs a row of its own here.
TEST(WebView2Interfaces, EveryMethodTheBackendCallsSitsInTheSdksSlot) {
    Recorder recorder;
    auto* environment = as<ICoreWebView2Environment>(recorder);
    auto* controller = as<ICoreWebView2Controller>(recorder);
    auto* settings = as<ICoreWebView2Settings>(recorder);
    // This pointer also makes the calls to ICoreWebView2's own methods, so those rows check that
    // _4 continues the table of the interfaces it derives from.
    auto* view = as<ICoreWebView2_4>(recorder);
    auto* options = as<ICoreWebView2EnvironmentOptions>(recorder);
    LeafdockEventToken token{};
    const RECT bounds{};
    LPWSTR text = nullptr;
    BOOL flag = FALSE;
    const std::vector<std::pair<const char*, std::pair<int, int>>> calls = {
        {"Environment.CreateCoreWebView2Controller",
         {slot_of([&] { environment->CreateCoreWebView2Controller(nullptr, nullptr); }), 3}},
        {"Environment.CreateWebResourceResponse",
         {slot_of([&] { environment->CreateWebResourceResponse(nullptr, 0, nullptr, nullptr, nullptr); }), 4}},
        {"Controller.put_IsVisible", {slot_of([&] { controller->put_IsVisible(TRUE); }), 4}},
        {"Controller.put_Bounds", {slot_of([&] { controller->put_Bounds(bounds); }), 6}},
        {"Controller.Close", {slot_of([&] { controller->Close(); }), 24}},
        {"Controller.get_CoreWebView2", {slot_of([&] { controller->get_CoreWebView2(nullptr); }), 25}},
        {"Settings.put_IsStatusBarEnabled", {slot_of([&] { settings->put_IsStatusBarEnabled(FALSE); }), 10}},
        {"Settings.put_AreDevToolsEnabled", {slot_of([&] { settings->put_AreDevToolsEnabled(FALSE); }), 12}},
        {"Settings.put_AreHostObjectsAllowed", {slot_of([&] { settings->put_AreHostObjectsAllowed(FALSE); }), 16}},
        {"Settings.put_IsZoomControlEnabled", {slot_of([&] { settings->put_IsZoomControlEnabled(FALSE); }), 18}},
        {"WebView.get_Settings", {slot_of([&] { view->get_Settings(nullptr); }), 3}},
        {"WebView.Navigate", {slot_of([&] { view->Navigate(L""); }), 5}},
        {"WebView.add_NavigationStarting", {slot_of([&] { view->add_NavigationStarting(nullptr, &token); }), 7}},
        {"WebView.add_FrameNavigationStarting",
         {slot_of([&] { view->add_FrameNavigationStarting(nullptr, &token); }), 17}},
        {"WebView.AddScriptToExecuteOnDocumentCreated",
         {slot_of([&] { view->AddScriptToExecuteOnDocumentCreated(L"", nullptr); }), 27}},
        {"WebView.ExecuteScript", {slot_of([&] { view->ExecuteScript(L"", nullptr); }), 29}},
        {"WebView.add_WebMessageReceived", {slot_of([&] { view->add_WebMessageReceived(nullptr, &token); }), 34}},
        {"WebView.add_NewWindowRequested", {slot_of([&] { view->add_NewWindowRequested(nullptr, &token); }), 44}},
        {"WebView.add_WebResourceRequested", {slot_of([&] { view->add_WebResourceRequested(nullptr, &token); }), 55}},
        {"WebView.AddWebResourceRequestedFilter",
         {slot_of([&] { view->AddWebResourceRequestedFilter(L"", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL); }), 57}},
        // ICoreWebView2 has 58 methods of its own (slots 3-60), _2 seven, _3 five: _4 starts at 73.
        {"WebView_4.add_DownloadStarting", {slot_of([&] { view->add_DownloadStarting(nullptr, &token); }), 75}},
        // _5 to _16 add 39 methods: _17 starts at 116.
        {"WebView_17.PostSharedBufferToScript",
         {slot_of([&] {
              // _4 takes the four slots 73 to 76 and the 39 methods after it fill 77 to 115, which
              // leaves 116 for this one. The argument values play no part, since the recorder
              // ignores them.
              as<ICoreWebView2_17>(recorder)->PostSharedBufferToScript(
                  nullptr, COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY, L"");
          }),
          116}},
        // Environment2 to Environment11 add 16 methods after the first's five: 12 starts at 24.
        {"Environment12.CreateSharedBuffer",
         {slot_of([&] { as<ICoreWebView2Environment12>(recorder)->CreateSharedBuffer(1, nullptr); }), 24}},
        {"SharedBuffer.get_Size", {slot_of([&] { as<ICoreWebView2SharedBuffer>(recorder)->get_Size(nullptr); }), 3}},
        {"SharedBuffer.get_Buffer",
         {slot_of([&] { as<ICoreWebView2SharedBuffer>(recorder)->get_Buffer(nullptr); }), 4}},
        {"SharedBuffer.Close", {slot_of([&] { as<ICoreWebView2SharedBuffer>(recorder)->Close(); }), 7}},
        {"WebResourceRequestedEventArgs.get_Request",
         {slot_of([&] { as<ICoreWebView2WebResourceRequestedEventArgs>(recorder)->get_Request(nullptr); }), 3}},
        {"WebResourceRequestedEventArgs.put_Response",
         {slot_of([&] { as<ICoreWebView2WebResourceRequestedEventArgs>(recorder)->put_Response(nullptr); }), 5}},
        {"WebResourceRequest.get_Uri",
         {slot_of([&] { as<ICoreWebView2WebResourceRequest>(recorder)->get_Uri(&text); }), 3}},
        {"WebResourceRequest.get_Method",
         {slot_of([&] { as<ICoreWebView2WebResourceRequest>(recorder)->get_Method(&text); }), 5}},
        {"WebResourceRequest.get_Content",
         {slot_of([&] { as<ICoreWebView2WebResourceRequest>(recorder)->get_Content(nullptr); }), 7}},
        {"WebResourceRequest.get_Headers",
         {slot_of([&] { as<ICoreWebView2WebResourceRequest>(recorder)->get_Headers(nullptr); }), 9}},
        {"HttpRequestHeaders.GetIterator",
         {slot_of([&] { as<ICoreWebView2HttpRequestHeaders>(recorder)->GetIterator(nullptr); }), 8}},
        {"HttpHeadersCollectionIterator.GetCurrentHeader",
         {slot_of([&] { as<ICoreWebView2HttpHeadersCollectionIterator>(recorder)->GetCurrentHeader(&text, &text); }),
          3}},
        {"HttpHeadersCollectionIterator.get_HasCurrentHeader",
         {slot_of([&] { as<ICoreWebView2HttpHeadersCollectionIterator>(recorder)->get_HasCurrentHeader(&flag); }), 4}},
        {"HttpHeadersCollectionIterator.MoveNext",
         {slot_of([&] { as<ICoreWebView2HttpHeadersCollectionIterator>(recorder)->MoveNext(&flag); }), 5}},
        {"WebMessageReceivedEventArgs.get_Source",
         {slot_of([&] { as<ICoreWebView2WebMessageReceivedEventArgs>(recorder)->get_Source(&text); }), 3}},
        {"WebMessageReceivedEventArgs.TryGetWebMessageAsString",
         {slot_of([&] { as<ICoreWebView2WebMessageReceivedEventArgs>(recorder)->TryGetWebMessageAsString(&text); }),
          5}},
        {"NavigationStartingEventArgs.get_Uri",
         {slot_of([&] { as<ICoreWebView2NavigationStartingEventArgs>(recorder)->get_Uri(&text); }), 3}},
        {"NavigationStartingEventArgs.put_Cancel",
         {slot_of([&] { as<ICoreWebView2NavigationStartingEventArgs>(recorder)->put_Cancel(TRUE); }), 8}},
        {"NewWindowRequestedEventArgs.put_Handled",
         {slot_of([&] { as<ICoreWebView2NewWindowRequestedEventArgs>(recorder)->put_Handled(TRUE); }), 6}},
        {"DownloadStartingEventArgs.put_Cancel",
         {slot_of([&] { as<ICoreWebView2DownloadStartingEventArgs>(recorder)->put_Cancel(TRUE); }), 5}},
        {"EnvironmentOptions.get_TargetCompatibleBrowserVersion",
         {slot_of([&] { options->get_TargetCompatibleBrowserVersion(&text); }), 7}},
        {"EnvironmentOptions.put_AllowSingleSignOnUsingOSPrimaryAccount",
         {slot_of([&] { options->put_AllowSingleSignOnUsingOSPrimaryAccount(FALSE); }), 10}},
        {"handler Invoke",
         {slot_of([&] { as<ICoreWebView2ExecuteScriptCompletedHandler>(recorder)->Invoke(S_OK, nullptr); }), 3}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run names each drifted method. A
    // surplus method in the middle of an interface shows as a series of rows that are one too
    // high.
    for (const auto& [method, slots] : calls) {
        EXPECT_EQ(slots.first, slots.second) << method;
    }
}

// Writes a GUID in capitals and without braces, the form the table below uses. Data4 is eight
// single bytes, two for the fourth group and six for the last: A2 96 and 23 43 6F 46 A1 FC become
// A296-23436F46A1FC. The text takes 36 characters and a terminator, which fit the 40.
std::string text_of(const GUID& iid) {
    char text[40];
    // The zero-padded widths matter: a Data2 of 0x319 has to print as 0319. The cast makes Data1
    // match %lX whichever 32-bit type the headers give it.
    std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1], iid.Data4[2],
                  iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return text;
}

// Comparing whole maps catches more than a wrong IID: an interface declared but absent from the
// table fails too, as does one in the table that the header doesn't list. Maps are sorted by key,
// so the order of the header's list is irrelevant.
TEST(WebView2Interfaces, EveryIidIsTheReleasedSdks) {
    const std::map<std::string, std::string> released = {
        {"ICoreWebView2Environment", "B96D755E-0319-4E92-A296-23436F46A1FC"},
        {"ICoreWebView2Controller", "4D00C0D1-9434-4EB6-8078-8697A560334F"},
        {"ICoreWebView2Settings", "E562E4F0-D7FA-43AC-8D71-C05150499F00"},
        {"ICoreWebView2", "76ECEACB-0462-4D94-AC83-423A6793775E"},
        {"ICoreWebView2_2", "9E8F0CF8-E670-4B5E-B2BC-73E061E3184C"},
        {"ICoreWebView2_3", "A0D6DF20-3B92-416D-AA0C-437A9C727857"},
        {"ICoreWebView2_4", "20D02D59-6DF2-42DC-BD06-F98A694B1302"},
        {"ICoreWebView2_17", "702E75D4-FD44-434D-9D70-1A68A6B1192A"},
        {"ICoreWebView2Environment12", "F503DB9B-739F-48DD-B151-FDFCF253F54E"},
        {"ICoreWebView2SharedBuffer", "B747A495-0C6F-449E-97B8-2F81E9D6AB43"},
        {"ICoreWebView2HttpRequestHeaders", "E86CAC0E-5523-465C-B536-8FB9FC8C8C60"},
        {"ICoreWebView2HttpHeadersCollectionIterator", "0702FC30-F43B-47BB-AB52-A42CB552AD9F"},
        {"ICoreWebView2WebResourceRequest", "97055CD4-512C-4264-8B5F-E3F446CEA6A5"},
        {"ICoreWebView2WebResourceResponse", "AAFCC94F-FA27-48FD-97DF-830EF75AAEC9"},
        {"ICoreWebView2WebResourceRequestedEventArgs", "453E667F-12C7-49D4-BE6D-DDBE7956F57A"},
        {"ICoreWebView2WebMessageReceivedEventArgs", "0F99A40C-E962-4207-9E92-E3D542EFF849"},
        {"ICoreWebView2NavigationStartingEventArgs", "5B495469-E119-438A-9B18-7604F25F2E49"},
        {"ICoreWebView2NewWindowRequestedEventArgs", "34ACB11C-FC37-4418-9132-F9C21D1EAFB9"},
        {"ICoreWebView2DownloadStartingEventArgs", "E99BBE21-43E9-4544-A732-282764EAFA60"},
        {"ICoreWebView2EnvironmentOptions", "2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5"},
        {"ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler", "4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D"},
        {"ICoreWebView2CreateCoreWebView2ControllerCompletedHandler", "6C4819F3-C9B7-4260-8127-C9F5BDE7F68C"},
        {"ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler", "B99369F3-9B11-47B5-BC6F-8E7895FCEA17"},
        {"ICoreWebView2ExecuteScriptCompletedHandler", "49511172-CC67-4BCA-9923-137112F4C4CC"},
        {"ICoreWebView2WebResourceRequestedEventHandler", "AB00B74C-15F1-4646-80E8-E76341D25D71"},
        {"ICoreWebView2WebMessageReceivedEventHandler", "57213F19-00E6-49FA-8E07-898EA01ECBD2"},
        {"ICoreWebView2NavigationStartingEventHandler", "9ADBE429-F36D-432B-9DDC-F8881FBD76E3"},
        {"ICoreWebView2NewWindowRequestedEventHandler", "D4C185FE-C81C-4989-97AF-2D3FA7AB5651"},
        {"ICoreWebView2DownloadStartingEventHandler", "EFEDC989-C396-41CA-83F7-07F845A55724"},
    };
    std::map<std::string, std::string> declared;
// The list macro applies this one to its entries. #name makes the key, and the variadic part
// swallows whatever else an entry carries, so the value compared is the IID the compiler attached
// to the type, not the text in the list.
#define LEAFDOCK_READ_IID(name, ...) declared[#name] = text_of(__uuidof(name));
    LEAFDOCK_WEBVIEW2_IIDS(LEAFDOCK_READ_IID)
#undef LEAFDOCK_READ_IID
    EXPECT_EQ(declared, released);
}

}  // namespace
