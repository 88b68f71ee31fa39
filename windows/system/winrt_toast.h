#pragma once

// The Windows Runtime toast-notification and XML interfaces the program uses, which
// MinGW-w64's headers do not declare. Layouts and interface ids as documented for
// Windows.UI.Notifications and Windows.Data.Xml.Dom; only the slots up to the last one
// called are spelled out, in their documented order.

#include <windows.h>

#include <inspectable.h>
#include <winstring.h>

namespace lumivo::windows::winrt {

inline constexpr const wchar_t* kToastNotificationManagerClass =
    L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr const wchar_t* kToastNotificationClass =
    L"Windows.UI.Notifications.ToastNotification";
inline constexpr const wchar_t* kXmlDocumentClass = L"Windows.Data.Xml.Dom.XmlDocument";

// {50AC103F-D235-4598-BBEF-98FE4D1A3AD4}
inline constexpr GUID kIidToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
// {7AB93C52-0E48-4750-BA9D-1A4113981847}: the statics that offer the history.
inline constexpr GUID kIidToastNotificationManagerStatics2 = {
    0x7ab93c52, 0x0e48, 0x4750, {0xba, 0x9d, 0x1a, 0x41, 0x13, 0x98, 0x18, 0x47}};
// {5CADDC63-01D3-4C97-986F-0533483FEE14}
inline constexpr GUID kIidToastNotificationHistory = {
    0x5caddc63, 0x01d3, 0x4c97, {0x98, 0x6f, 0x05, 0x33, 0x48, 0x3f, 0xee, 0x14}};
// {75927B93-03F3-41EC-91D3-6E5BAC1B38E7}
inline constexpr GUID kIidToastNotifier = {
    0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
// {04124B20-82C6-4229-B109-FD9ED4662B53}
inline constexpr GUID kIidToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
// {9DFB9FD1-143A-490E-90BF-B9FBA7132DE7}
inline constexpr GUID kIidToastNotification2 = {
    0x9dfb9fd1, 0x143a, 0x490e, {0x90, 0xbf, 0xb9, 0xfb, 0xa7, 0x13, 0x2d, 0xe7}};
// {F7F3A506-1E87-42D6-BCFB-B8C809FA5494}
inline constexpr GUID kIidXmlDocument = {
    0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
// {6CD0E74E-EE65-4489-9EBF-CA43E87BA637}
inline constexpr GUID kIidXmlDocumentIO = {
    0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};

// COM interfaces: no destructors by the binary interface, method names as documented.
// NOLINTBEGIN(readability-identifier-naming, cppcoreguidelines-virtual-class-destructor)
struct IXmlDocument : IInspectable {};

struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};

struct IToastNotification : IInspectable {};

struct IToastNotification2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
};

struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content,
                                                              IToastNotification** value) = 0;
};

struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
};

struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING applicationId,
                                                                IToastNotifier** value) = 0;
};

struct IToastNotificationHistory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING applicationId) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group,
                                                             HSTRING applicationId) = 0;
};

struct IToastNotificationManagerStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IToastNotificationHistory** value) = 0;
};

// {82BA7092-4C88-427D-A7BC-16DD93FEB67E}: the error information the Windows Runtime records
// for a failure (combase's GetRestrictedErrorInfo hands it out).
inline constexpr GUID kIidRestrictedErrorInfo = {
    0x82ba7092, 0x4c88, 0x427d, {0xa7, 0xbc, 0x16, 0xdd, 0x93, 0xfe, 0xb6, 0x7e}};

struct IRestrictedErrorInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error,
                                                      BSTR* restrictedDescription,
                                                      BSTR* capabilitySid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};
// NOLINTEND(readability-identifier-naming, cppcoreguidelines-virtual-class-destructor)

// An owned HSTRING.
class HString {
public:
    explicit HString(const wchar_t* text);
    ~HString();
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return _value; }
    HRESULT status() const { return _status; }

private:
    HSTRING _value = nullptr;
    HRESULT _status = S_OK;
};

// Releases a COM pointer at the end of a scope.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return _pointer; }
    T* operator->() const { return _pointer; }
    T** put() {
        reset();
        return &_pointer;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (_pointer)
            _pointer->Release();
        _pointer = nullptr;
    }
    explicit operator bool() const { return _pointer != nullptr; }

private:
    T* _pointer = nullptr;
};

} // namespace lumivo::windows::winrt
