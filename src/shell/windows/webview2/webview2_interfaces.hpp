/*
 * Describes WebView2's binary interface as abstract structs, in which the position of each method
 * matters and its name does not. The environment creates the controller through a completion
 * handler, the controller hands out the web view, and event handlers are registered on the web
 * view, each event bringing its own argument object. Numbered types such as ICoreWebView2_4 extend
 * the same vtable and are asked for with QueryInterface before use. The IID table at the end must
 * follow the declarations, since it attaches an identifier to each named type.
 */
#pragma once

// The WebView2 COM interfaces this backend calls, declared here because the SDK cannot be fetched.
// The facts are those of the released WebView2 SDK 1.0.1185 and later (interfaces, once released,
// never change): each interface's IID, and its methods in the IDL's order, which is the vtable's.
// Methods this backend never calls keep their slot under their IDL name, with untyped arguments.
// Only the released interfaces are declared; no experimental or staging one.

#include <objbase.h>
#include <objidl.h>

#include <cstdint>

// Has the size and layout of the Windows EventRegistrationToken, one 64-bit integer. An add_
// method fills it in, and the value identifies that registration to the matching remove_ method.
struct LeafdockEventToken {
    std::int64_t value;
};

// The fixed int type keeps the argument at four bytes, as the ABI expects.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };

// Declared ahead because the handlers below name these types in their parameters; a pointer to an
// incomplete type is enough there.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpHeadersCollectionIterator;

// Reserves one vtable entry. The two untyped arguments are placeholders, so a slot must be given
// its real signature before it is called: in a 32-bit build the callee pops its arguments, and a
// wrong count would corrupt the stack. The semicolon comes from the place of use.
#define LEAFDOCK_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name(void*, void*) = 0

// Completion and event handlers: IUnknown plus Invoke.
#define LEAFDOCK_HANDLER(interface_name, ...)                      \
    struct interface_name : public IUnknown {                      \
    public:                                                        \
        virtual HRESULT STDMETHODCALLTYPE Invoke(__VA_ARGS__) = 0; \
    };

// The argument objects of the events, defined further down, after the handlers that receive them.
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;

// The parameter list reaches the macro as variadic arguments, so its commas survive into Invoke.
// These types are called by the runtime, not by the host, so Invoke must keep exactly the declared
// parameters. In each handler it sits in slot 3, after the three methods of IUnknown. The macro
// closes the struct itself, so these lines end without a semicolon.
LEAFDOCK_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT error,
                 ICoreWebView2Environment* environment)
LEAFDOCK_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT error,
                 ICoreWebView2Controller* controller)
LEAFDOCK_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT error, LPCWSTR id)
LEAFDOCK_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, HRESULT error, LPCWSTR result_as_json)
LEAFDOCK_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2* sender,
                 ICoreWebView2WebResourceRequestedEventArgs* args)
LEAFDOCK_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2* sender,
                 ICoreWebView2WebMessageReceivedEventArgs* args)
LEAFDOCK_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2* sender,
                 ICoreWebView2NavigationStartingEventArgs* args)
LEAFDOCK_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2* sender,
                 ICoreWebView2NewWindowRequestedEventArgs* args)
LEAFDOCK_HANDLER(ICoreWebView2DownloadStartingEventHandler, ICoreWebView2* sender,
                 ICoreWebView2DownloadStartingEventArgs* args)

struct ICoreWebView2Environment : public IUnknown {
public:
    // Asynchronous: the return value covers only the start, and the controller or the error
    // arrives in the handler's Invoke. The thread has to keep dispatching messages for that to
    // happen.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Synchronous, unlike the controller's creation: the response comes back through the last
    // argument with a reference that the caller must release. It is meant for put_Response on a
    // request's event arguments.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code,
                                                                LPCWSTR reason_phrase, LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    // The string is allocated for the caller, who frees it with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    // These two fill slots 6 and 7, which end the base interface; ICoreWebView2Environment12
    // therefore goes on at slot 8.
    LEAFDOCK_SLOT(add_NewBrowserVersionAvailable);
    LEAFDOCK_SLOT(remove_NewBrowserVersionAvailable);
};

// The link between a host window and its web view: size, visibility and lifetime are handled here,
// content through get_CoreWebView2.
struct ICoreWebView2Controller : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle is passed by value and is relative to the parent's client area, so the host
    // has to set it again when the parent is resized.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    // Sixteen uncalled methods hold slots 7 to 22. Removing one would shift
    // NotifyParentWindowPositionChanged from 23 to 22, and the call would land in
    // put_ParentWindow.
    LEAFDOCK_SLOT(get_ZoomFactor);
    LEAFDOCK_SLOT(put_ZoomFactor);
    LEAFDOCK_SLOT(add_ZoomFactorChanged);
    LEAFDOCK_SLOT(remove_ZoomFactorChanged);
    LEAFDOCK_SLOT(SetBoundsAndZoomFactor);
    LEAFDOCK_SLOT(MoveFocus);
    LEAFDOCK_SLOT(add_MoveFocusRequested);
    LEAFDOCK_SLOT(remove_MoveFocusRequested);
    LEAFDOCK_SLOT(add_GotFocus);
    LEAFDOCK_SLOT(remove_GotFocus);
    LEAFDOCK_SLOT(add_LostFocus);
    LEAFDOCK_SLOT(remove_LostFocus);
    LEAFDOCK_SLOT(add_AcceleratorKeyPressed);
    LEAFDOCK_SLOT(remove_AcceleratorKeyPressed);
    LEAFDOCK_SLOT(get_ParentWindow);
    LEAFDOCK_SLOT(put_ParentWindow);
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the web view down explicitly; releasing the last reference is not the same request.
    // Pointers to the web view may still be held afterwards, but it no longer works.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Adds a reference for the caller, as COM out parameters do, so the pointer received has to be
    // released.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) = 0;
};

// Getters and setters alternate from slot 3, so the setters have the even slots 4 to 20. Each
// getter stays as an untyped slot because dropping it would turn the next setter's call into a
// call of a different method.
struct ICoreWebView2Settings : public IUnknown {
public:
    LEAFDOCK_SLOT(get_IsScriptEnabled);
    // Governs the scripts of pages loaded afterwards; the document already shown is not changed.
    // Scripts that the host runs through ExecuteScript are not stopped by it.
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
    LEAFDOCK_SLOT(get_IsWebMessageEnabled);
    // When this is off, handlers registered with add_WebMessageReceived are not called, so a host
    // that relies on page messages needs it on.
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL enabled) = 0;
    LEAFDOCK_SLOT(get_AreDefaultScriptDialogsEnabled);
    // Turning this off suppresses the runtime's own alert, confirm and prompt boxes.
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
    LEAFDOCK_SLOT(get_IsStatusBarEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    LEAFDOCK_SLOT(get_AreDevToolsEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    LEAFDOCK_SLOT(get_AreDefaultContextMenusEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    LEAFDOCK_SLOT(get_AreHostObjectsAllowed);
    // Concerns objects exposed through AddHostObjectToScript, which is only an untyped slot here.
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    LEAFDOCK_SLOT(get_IsZoomControlEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    LEAFDOCK_SLOT(get_IsBuiltInErrorPageEnabled);
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};

// The root of the web view's interface chain: its 58 methods take slots 3 to 60, and each numbered
// successor begins where the one before it ended. An insertion or a swap here moves every later
// method in all the derived types too.
struct ICoreWebView2 : public IUnknown {
public:
    // Gives the live settings object of this web view, not a copy, so a setter called on it acts
    // on the web view itself.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    LEAFDOCK_SLOT(get_Source);
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    LEAFDOCK_SLOT(NavigateToString);
    // The web view keeps a reference to the handler until it is removed or the web view goes away.
    // A handler that owns the web view in turn makes a cycle.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             LeafdockEventToken* token) = 0;
    LEAFDOCK_SLOT(remove_NavigationStarting);
    LEAFDOCK_SLOT(add_ContentLoading);
    LEAFDOCK_SLOT(remove_ContentLoading);
    LEAFDOCK_SLOT(add_SourceChanged);
    LEAFDOCK_SLOT(remove_SourceChanged);
    LEAFDOCK_SLOT(add_HistoryChanged);
    LEAFDOCK_SLOT(remove_HistoryChanged);
    LEAFDOCK_SLOT(add_NavigationCompleted);
    LEAFDOCK_SLOT(remove_NavigationCompleted);
    // Frames raise an event of their own, so a navigation rule set only through
    // add_NavigationStarting does not see them. Both take the same handler type, and one handler
    // object can serve the two.
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                  LeafdockEventToken* token) = 0;
    LEAFDOCK_SLOT(remove_FrameNavigationStarting);
    LEAFDOCK_SLOT(add_FrameNavigationCompleted);
    LEAFDOCK_SLOT(remove_FrameNavigationCompleted);
    LEAFDOCK_SLOT(add_ScriptDialogOpening);
    LEAFDOCK_SLOT(remove_ScriptDialogOpening);
    LEAFDOCK_SLOT(add_PermissionRequested);
    LEAFDOCK_SLOT(remove_PermissionRequested);
    LEAFDOCK_SLOT(add_ProcessFailed);
    LEAFDOCK_SLOT(remove_ProcessFailed);
    // The script runs in each document created later, before the page's own scripts, but not in
    // the one already loaded. Registration is asynchronous, so a navigation that depends on it
    // should wait for the handler, which also receives the script's id.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    LEAFDOCK_SLOT(RemoveScriptToExecuteOnDocumentCreated);
    // The result is JSON text: a script that yields the string abc reports it with its quotation
    // marks, five characters in all, and one without a value reports null.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    LEAFDOCK_SLOT(CapturePreview);
    LEAFDOCK_SLOT(Reload);
    LEAFDOCK_SLOT(PostWebMessageAsJson);
    LEAFDOCK_SLOT(PostWebMessageAsString);
    // The sender's address comes with the arguments, so one handler can tell pages of different
    // origins apart.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             LeafdockEventToken* token) = 0;
    LEAFDOCK_SLOT(remove_WebMessageReceived);
    LEAFDOCK_SLOT(CallDevToolsProtocolMethod);
    LEAFDOCK_SLOT(get_BrowserProcessId);
    LEAFDOCK_SLOT(get_CanGoBack);
    LEAFDOCK_SLOT(get_CanGoForward);
    LEAFDOCK_SLOT(GoBack);
    LEAFDOCK_SLOT(GoForward);
    LEAFDOCK_SLOT(GetDevToolsProtocolEventReceiver);
    LEAFDOCK_SLOT(Stop);
    // Fires when a page asks for another window; the handler decides the outcome through its
    // argument object.
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             LeafdockEventToken* token) = 0;
    LEAFDOCK_SLOT(remove_NewWindowRequested);
    LEAFDOCK_SLOT(add_DocumentTitleChanged);
    LEAFDOCK_SLOT(remove_DocumentTitleChanged);
    LEAFDOCK_SLOT(get_DocumentTitle);
    LEAFDOCK_SLOT(AddHostObjectToScript);
    LEAFDOCK_SLOT(RemoveHostObjectFromScript);
    LEAFDOCK_SLOT(OpenDevToolsWindow);
    LEAFDOCK_SLOT(add_ContainsFullScreenElementChanged);
    LEAFDOCK_SLOT(remove_ContainsFullScreenElementChanged);
    LEAFDOCK_SLOT(get_ContainsFullScreenElement);
    // Registering is only half of the work: the event is raised for requests that match a filter,
    // so without AddWebResourceRequestedFilter the handler is not called.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               LeafdockEventToken* token) = 0;
    LEAFDOCK_SLOT(remove_WebResourceRequested);
    // The address may contain wildcards, and the context narrows the match by kind of resource;
    // ALL leaves the address as the only condition.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;
    LEAFDOCK_SLOT(RemoveWebResourceRequestedFilter);
    // These two occupy slots 59 and 60, the end of the first interface.
    LEAFDOCK_SLOT(add_WindowCloseRequested);
    LEAFDOCK_SLOT(remove_WindowCloseRequested);
};

// Adds slots 61 to 67. None of them is typed; the type is here so that the later versions inherit
// the right number of entries.
struct ICoreWebView2_2 : public ICoreWebView2 {
public:
    LEAFDOCK_SLOT(add_WebResourceResponseReceived);
    LEAFDOCK_SLOT(remove_WebResourceResponseReceived);
    LEAFDOCK_SLOT(NavigateWithWebResourceRequest);
    LEAFDOCK_SLOT(add_DOMContentLoaded);
    LEAFDOCK_SLOT(remove_DOMContentLoaded);
    LEAFDOCK_SLOT(get_CookieManager);
    LEAFDOCK_SLOT(get_Environment);
};

// Adds slots 68 to 72, again only to keep the count.
struct ICoreWebView2_3 : public ICoreWebView2_2 {
public:
    LEAFDOCK_SLOT(TrySuspend);
    LEAFDOCK_SLOT(Resume);
    LEAFDOCK_SLOT(get_IsSuspended);
    LEAFDOCK_SLOT(SetVirtualHostNameToFolderMapping);
    LEAFDOCK_SLOT(ClearVirtualHostNameToFolderMapping);
};

// Adds slots 73 to 76, the first extension with a method that has its real signature.
struct ICoreWebView2_4 : public ICoreWebView2_3 {
public:
    LEAFDOCK_SLOT(add_FrameCreated);
    LEAFDOCK_SLOT(remove_FrameCreated);
    // Slot 75. Since it belongs to version 4, a plain ICoreWebView2 pointer must be queried for
    // that version first; a static cast would compile even if the object did not support it.
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                           LeafdockEventToken* token) = 0;
    LEAFDOCK_SLOT(remove_DownloadStarting);
};

// Shared memory for the page's bytes (SDK 1.0.1661.34 and later).
enum COREWEBVIEW2_SHARED_BUFFER_ACCESS : int {
    // The access right limits the page's view of the memory. The host can still write through its
    // own pointer from get_Buffer.
    COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY = 0,
    COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_WRITE = 1,
};

// Memory that the host fills and the page reads without a copy through messages. It is made by
// CreateSharedBuffer, filled through get_Buffer, and then handed over with
// PostSharedBufferToScript.
struct ICoreWebView2SharedBuffer : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Size(UINT64* size) = 0;
    // Gives an address inside the shared mapping, not an allocation: the caller must not free it,
    // nor use it once the buffer is closed. Writes have to stay within get_Size.
    virtual HRESULT STDMETHODCALLTYPE get_Buffer(BYTE** buffer) = 0;
    LEAFDOCK_SLOT(OpenStream);
    LEAFDOCK_SLOT(get_FileMappingHandle);
    // Ends the host's use of the memory ahead of the last Release, so a large buffer need not wait
    // for every reference to go.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Reached through QueryInterface on the web view. The interfaces between _4 and _17 (_5 to _16)
// add 39 methods this backend never calls; their slots (77-115) are kept here by number.
struct ICoreWebView2_17 : public ICoreWebView2_4 {
public:
    // Slot 77, the first after version 4. Each filler needs a name not found in the base types:
    // every slot has the same signature, so a repeated base name would override the inherited
    // entry instead of adding a new one.
    LEAFDOCK_SLOT(unused_between_4_and_17_0);
    LEAFDOCK_SLOT(unused_between_4_and_17_1);
    LEAFDOCK_SLOT(unused_between_4_and_17_2);
    LEAFDOCK_SLOT(unused_between_4_and_17_3);
    LEAFDOCK_SLOT(unused_between_4_and_17_4);
    LEAFDOCK_SLOT(unused_between_4_and_17_5);
    LEAFDOCK_SLOT(unused_between_4_and_17_6);
    LEAFDOCK_SLOT(unused_between_4_and_17_7);
    LEAFDOCK_SLOT(unused_between_4_and_17_8);
    LEAFDOCK_SLOT(unused_between_4_and_17_9);
    LEAFDOCK_SLOT(unused_between_4_and_17_10);
    LEAFDOCK_SLOT(unused_between_4_and_17_11);
    LEAFDOCK_SLOT(unused_between_4_and_17_12);
    LEAFDOCK_SLOT(unused_between_4_and_17_13);
    LEAFDOCK_SLOT(unused_between_4_and_17_14);
    LEAFDOCK_SLOT(unused_between_4_and_17_15);
    LEAFDOCK_SLOT(unused_between_4_and_17_16);
    LEAFDOCK_SLOT(unused_between_4_and_17_17);
    LEAFDOCK_SLOT(unused_between_4_and_17_18);
    LEAFDOCK_SLOT(unused_between_4_and_17_19);
    LEAFDOCK_SLOT(unused_between_4_and_17_20);
    LEAFDOCK_SLOT(unused_between_4_and_17_21);
    LEAFDOCK_SLOT(unused_between_4_and_17_22);
    LEAFDOCK_SLOT(unused_between_4_and_17_23);
    LEAFDOCK_SLOT(unused_between_4_and_17_24);
    LEAFDOCK_SLOT(unused_between_4_and_17_25);
    LEAFDOCK_SLOT(unused_between_4_and_17_26);
    LEAFDOCK_SLOT(unused_between_4_and_17_27);
    LEAFDOCK_SLOT(unused_between_4_and_17_28);
    LEAFDOCK_SLOT(unused_between_4_and_17_29);
    LEAFDOCK_SLOT(unused_between_4_and_17_30);
    LEAFDOCK_SLOT(unused_between_4_and_17_31);
    LEAFDOCK_SLOT(unused_between_4_and_17_32);
    LEAFDOCK_SLOT(unused_between_4_and_17_33);
    LEAFDOCK_SLOT(unused_between_4_and_17_34);
    LEAFDOCK_SLOT(unused_between_4_and_17_35);
    LEAFDOCK_SLOT(unused_between_4_and_17_36);
    LEAFDOCK_SLOT(unused_between_4_and_17_37);
    // The suffix gives the position: 77 plus 38 is slot 115, the last filler.
    LEAFDOCK_SLOT(unused_between_4_and_17_38);
    // Slot 116. The page receives the buffer in an event together with the JSON text, which can
    // carry what the bytes alone do not say, such as their meaning or layout.
    virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer* buffer,
                                                               COREWEBVIEW2_SHARED_BUFFER_ACCESS access,
                                                               LPCWSTR additional_data_as_json) = 0;
};

// Reached through QueryInterface on the environment. Environment2 to Environment11 add 16 methods
// this backend never calls; their slots (8-23) are kept here by number.
struct ICoreWebView2Environment12 : public ICoreWebView2Environment {
public:
    // Slot 8, following the five methods of the base interface in slots 3 to 7. As with the web
    // view, the names must stay distinct from inherited ones.
    LEAFDOCK_SLOT(unused_between_1_and_12_0);
    LEAFDOCK_SLOT(unused_between_1_and_12_1);
    LEAFDOCK_SLOT(unused_between_1_and_12_2);
    LEAFDOCK_SLOT(unused_between_1_and_12_3);
    LEAFDOCK_SLOT(unused_between_1_and_12_4);
    LEAFDOCK_SLOT(unused_between_1_and_12_5);
    LEAFDOCK_SLOT(unused_between_1_and_12_6);
    LEAFDOCK_SLOT(unused_between_1_and_12_7);
    LEAFDOCK_SLOT(unused_between_1_and_12_8);
    LEAFDOCK_SLOT(unused_between_1_and_12_9);
    LEAFDOCK_SLOT(unused_between_1_and_12_10);
    LEAFDOCK_SLOT(unused_between_1_and_12_11);
    LEAFDOCK_SLOT(unused_between_1_and_12_12);
    LEAFDOCK_SLOT(unused_between_1_and_12_13);
    LEAFDOCK_SLOT(unused_between_1_and_12_14);
    // 8 plus 15 is slot 23, so CreateSharedBuffer comes out at 24.
    LEAFDOCK_SLOT(unused_between_1_and_12_15);
    // The size is fixed at creation, in bytes. The caller owns the returned reference; a runtime
    // too old for this interface already fails the QueryInterface, which is the point to choose
    // another way of passing the data.
    virtual HRESULT STDMETHODCALLTYPE CreateSharedBuffer(UINT64 size, ICoreWebView2SharedBuffer** buffer) = 0;
};

// Only the iterator is typed, so headers are read by walking all of them; the five lookup and
// change methods hold slots 3 to 7.
struct ICoreWebView2HttpRequestHeaders : public IUnknown {
public:
    LEAFDOCK_SLOT(GetHeader);
    LEAFDOCK_SLOT(GetHeaders);
    LEAFDOCK_SLOT(Contains);
    LEAFDOCK_SLOT(SetHeader);
    LEAFDOCK_SLOT(RemoveHeader);
    virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

// A cursor that starts on the first header. Check get_HasCurrentHeader before the first read,
// since the collection may be empty, then alternate GetCurrentHeader and MoveNext until has_next
// comes back false.
struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown {
public:
    // Both strings are allocated for the caller and have to be freed for each header, or a walk
    // over the collection leaks two strings per step.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;
};

// Getters and setters alternate from slot 3, which puts get_Uri, get_Method, get_Content and
// get_Headers at 3, 5, 7 and 9. The setters between them are kept for position only.
struct ICoreWebView2WebResourceRequest : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    LEAFDOCK_SLOT(put_Uri);
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    LEAFDOCK_SLOT(put_Method);
    // Hands out a stream, not a block of bytes: the body is consumed by reading, and a single Read
    // may return fewer bytes than asked for.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    LEAFDOCK_SLOT(put_Content);
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Opaque to the host: a response is obtained from CreateWebResourceResponse and passed on to
// put_Response, so nothing beyond IUnknown has to be declared.
struct ICoreWebView2WebResourceResponse : public IUnknown {};

// Joins the two halves of an intercepted request: the handler reads get_Request and answers with
// put_Response.
struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    LEAFDOCK_SLOT(get_Response);
    // If no response is set, the request continues as usual. GetDeferral has no typed signature
    // here, so the answer has to be set before Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    LEAFDOCK_SLOT(GetDeferral);
    LEAFDOCK_SLOT(get_ResourceContext);
};

// Carries the sender's address beside the message, so the origin can be checked before the text is
// used.
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    LEAFDOCK_SLOT(get_WebMessageAsJson);
    // Succeeds only if the page posted a string. For an object or a number it returns a failure
    // code, so the result must be checked before the pointer is read.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

// Shared by the main page's and the frames' navigation events, which use the same handler type.
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    LEAFDOCK_SLOT(get_IsUserInitiated);
    LEAFDOCK_SLOT(get_IsRedirected);
    LEAFDOCK_SLOT(get_RequestHeaders);
    LEAFDOCK_SLOT(get_Cancel);
    // Slot 8, after the four untyped entries in 4 to 7. It has to be set during the event, because
    // the navigation goes ahead once the handlers have returned.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// The three slots ahead of put_Handled are not called but place it at slot 6.
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
public:
    LEAFDOCK_SLOT(get_Uri);
    LEAFDOCK_SLOT(put_NewWindow);
    LEAFDOCK_SLOT(get_NewWindow);
    // TRUE tells the runtime that the host has dealt with the request, so it opens no window of
    // its own; with no window supplied, the page's window.open gets null.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// Two untyped entries in slots 3 and 4 put the typed put_Cancel at slot 5.
struct ICoreWebView2DownloadStartingEventArgs : public IUnknown {
public:
    LEAFDOCK_SLOT(get_DownloadOperation);
    LEAFDOCK_SLOT(get_Cancel);
    // TRUE stops the download before a file is kept; left alone, the runtime handles it in its
    // default way.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// What the runtime is started with: its own entry takes this in place of the loader's options.
struct ICoreWebView2EnvironmentOptions : public IUnknown {
public:
    // Here the direction is reversed: the host implements the interface and the runtime calls it.
    // All eight methods, slots 3 to 10, must therefore exist with their exact signatures, and a
    // string returned by a getter is freed by the runtime, so it must come from CoTaskMemAlloc.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    // BOOL is a four-byte integer, so a C++ bool must not be written through this pointer: three
    // of the four bytes would be left unset.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

#undef LEAFDOCK_HANDLER
#undef LEAFDOCK_SLOT

// Each interface's IID, in one table: __uuidof reads it (mingw-w64 takes the IID from here, not
// from the declaration), and a test holds it against the released SDK's values.
#define LEAFDOCK_WEBVIEW2_IIDS(X)                                                                                      \
    X(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc)            \
    X(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f)             \
    X(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00)               \
    X(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e)                       \
    X(ICoreWebView2_2, 0x9e8f0cf8, 0xe670, 0x4b5e, 0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c)                     \
    X(ICoreWebView2_3, 0xa0d6df20, 0x3b92, 0x416d, 0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57)                     \
    X(ICoreWebView2_4, 0x20d02d59, 0x6df2, 0x42dc, 0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02)                     \
    X(ICoreWebView2_17, 0x702e75d4, 0xfd44, 0x434d, 0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1, 0x19, 0x2a)                    \
    X(ICoreWebView2Environment12, 0xf503db9b, 0x739f, 0x48dd, 0xb1, 0x51, 0xfd, 0xfc, 0xf2, 0x53, 0xf5, 0x4e)          \
    X(ICoreWebView2SharedBuffer, 0xb747a495, 0x0c6f, 0x449e, 0x97, 0xb8, 0x2f, 0x81, 0xe9, 0xd6, 0xab, 0x43)           \
    X(ICoreWebView2HttpRequestHeaders, 0xe86cac0e, 0x5523, 0x465c, 0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60)     \
    X(ICoreWebView2HttpHeadersCollectionIterator, 0x0702fc30, 0xf43b, 0x47bb, 0xab, 0x52, 0xa4, 0x2c, 0xb5, 0x52,      \
      0xad, 0x9f)                                                                                                      \
    X(ICoreWebView2WebResourceRequest, 0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5)     \
    X(ICoreWebView2WebResourceResponse, 0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9)    \
    X(ICoreWebView2WebResourceRequestedEventArgs, 0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56,      \
      0xf5, 0x7a)                                                                                                      \
    X(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8,  \
      0x49)                                                                                                            \
    X(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e,  \
      0x49)                                                                                                            \
    X(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf,  \
      0xb9)                                                                                                            \
    X(ICoreWebView2DownloadStartingEventArgs, 0xe99bbe21, 0x43e9, 0x4544, 0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa,    \
      0x60)                                                                                                            \
    X(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5)     \
    X(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f,  \
      0xee, 0x6c, 0xc1, 0x4d)                                                                                          \
    X(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260, 0x81, 0x27, 0xc9, 0xf5,   \
      0xbd, 0xe7, 0xf6, 0x8c)                                                                                          \
    X(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e,  \
      0x78, 0x95, 0xfc, 0xea, 0x17)                                                                                    \
    X(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13, 0x71, 0x12, 0xf4,      \
      0xc4, 0xcc)                                                                                                      \
    X(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2,   \
      0x5d, 0x71)                                                                                                      \
    X(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e,     \
      0xcb, 0xd2)                                                                                                      \
    X(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd,     \
      0x76, 0xe3)                                                                                                      \
    X(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab,     \
      0x56, 0x51)                                                                                                      \
    X(ICoreWebView2DownloadStartingEventHandler, 0xefedc989, 0xc396, 0x41ca, 0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, \
      0x24)

// Adapts a table row to the toolchain's macro: the name comes first, then the GUID as one 32-bit
// value, two 16-bit values and eight single bytes. A row with too few or too many values does not
// compile.
#define LEAFDOCK_DECLARE_IID(name, ...) __CRT_UUID_DECL(name, __VA_ARGS__)
// Expands to one declaration per row. An interface added above also needs a row, because a derived
// type does not inherit its base's IID for __uuidof. The table macro stays defined, so another
// file can expand it with a macro of its own.
LEAFDOCK_WEBVIEW2_IIDS(LEAFDOCK_DECLARE_IID)
#undef LEAFDOCK_DECLARE_IID
