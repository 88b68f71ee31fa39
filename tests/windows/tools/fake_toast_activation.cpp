// An activation library for the tests, registered in the Wine prefix as the in-process server
// of Windows.UI.Notifications.ToastNotificationManager (ActivatableClassId\<class>\DllPath,
// where the Windows Runtime's RoGetActivationFactory looks): Wine has no toast notification
// manager, so the host's withdrawal of its warning would reach no notification history. Its
// activation factory hands out the manager's statics with a history that records each call
// on the process's standard output (the host's log), one line, before it answers:
//
//   history <method> tag <tag> group <group> app <application id> result 0x<hresult>
//
// The result is the property "LumivoTest.ToastRemoveResult" of the host's window (set by the
// probe; none: S_OK). The interfaces are spelled out here from the documentation, apart from
// the program's own declarations, so that a slot the program gets wrong shows as another
// method.

#include <cstdio>
#include <inspectable.h>
#include <string>
#include <windows.h>
#include <winstring.h>

namespace {

// {7AB93C52-0E48-4750-BA9D-1A4113981847} IToastNotificationManagerStatics2
constexpr GUID kIidStatics2 = {
    0x7ab93c52, 0x0e48, 0x4750, {0xba, 0x9d, 0x1a, 0x41, 0x13, 0x98, 0x18, 0x47}};
// {5CADDC63-01D3-4C97-986F-0533483FEE14} IToastNotificationHistory
constexpr GUID kIidHistory = {
    0x5caddc63, 0x01d3, 0x4c97, {0x98, 0x6f, 0x05, 0x33, 0x48, 0x3f, 0xee, 0x14}};

// {00000035-0000-0000-C000-000000000046} IActivationFactory
constexpr GUID kIidActivationFactory = {
    0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90} IInspectable (MinGW-w64's uuid library lacks it)
constexpr GUID kIidInspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};

std::string utf8(HSTRING text) {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
    std::string out;
    for (UINT32 i = 0; i < length; ++i)
        out += raw[i] < 0x80 ? static_cast<char>(raw[i]) : '?';
    return out;
}

HRESULT answer(const char* method, HSTRING tag, HSTRING group, HSTRING app) {
    HWND host = FindWindowW(L"LUMIVO_HOST_WINDOW", nullptr);
    const auto result = static_cast<HRESULT>(
        host ? reinterpret_cast<INT_PTR>(GetPropW(host, L"LumivoTest.ToastRemoveResult")) : 0);
    const std::string line = std::string("history ") + method + " tag " + utf8(tag) + " group " +
                             utf8(group) + " app " + utf8(app);
    std::printf("%s result 0x%08lx\n", line.c_str(), static_cast<unsigned long>(result));
    std::fflush(stdout);
    return result;
}

// Static objects: reference counts do not matter.
template <typename Interface> struct Static : Interface {
    explicit Static(const GUID& iid) : _iid(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out)
            return E_POINTER;
        if (IsEqualGUID(iid, _iid) || IsEqualGUID(iid, IID_IUnknown) ||
            IsEqualGUID(iid, kIidInspectable)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

private:
    GUID _iid;
};

// Windows.UI.Notifications.IToastNotificationHistory, its methods in documented order.
// NOLINTBEGIN(readability-identifier-naming, cppcoreguidelines-virtual-class-destructor)
struct IHistory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING app) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group,
                                                             HSTRING app) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING app) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics2.
struct IStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_History(IHistory** history) = 0;
};

// Windows.Foundation.IActivationFactory.
struct IFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};
// NOLINTEND(readability-identifier-naming, cppcoreguidelines-virtual-class-destructor)

struct History final : Static<IHistory> {
    History() : Static(kIidHistory) {}
    HRESULT STDMETHODCALLTYPE RemoveGroup(HSTRING group) override {
        return answer("RemoveGroup", nullptr, group, nullptr);
    }
    HRESULT STDMETHODCALLTYPE RemoveGroupWithId(HSTRING group, HSTRING app) override {
        return answer("RemoveGroupWithId", nullptr, group, app);
    }
    HRESULT STDMETHODCALLTYPE RemoveGroupedTagWithId(HSTRING tag, HSTRING group,
                                                     HSTRING app) override {
        return answer("RemoveGroupedTagWithId", tag, group, app);
    }
    HRESULT STDMETHODCALLTYPE RemoveGroupedTag(HSTRING tag, HSTRING group) override {
        return answer("RemoveGroupedTag", tag, group, nullptr);
    }
    HRESULT STDMETHODCALLTYPE Remove(HSTRING tag) override {
        return answer("Remove", tag, nullptr, nullptr);
    }
    HRESULT STDMETHODCALLTYPE Clear() override {
        return answer("Clear", nullptr, nullptr, nullptr);
    }
    HRESULT STDMETHODCALLTYPE ClearWithId(HSTRING app) override {
        return answer("ClearWithId", nullptr, nullptr, app);
    }
};

History history;

struct Statics2 final : Static<IStatics2> {
    Statics2() : Static(kIidStatics2) {}
    HRESULT STDMETHODCALLTYPE get_History(IHistory** out) override {
        if (!out)
            return E_POINTER;
        *out = &history;
        return S_OK;
    }
};

Statics2 statics;

// The class's factory: its statics are what the program asks it for.
struct Factory final : Static<IFactory> {
    Factory() : Static(kIidActivationFactory) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out && IsEqualGUID(iid, kIidStatics2)) {
            *out = static_cast<IStatics2*>(&statics);
            return S_OK;
        }
        return Static::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
};

Factory factory;

} // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING classId, IFactory** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (utf8(classId) != "Windows.UI.Notifications.ToastNotificationManager")
        return CLASS_E_CLASSNOTAVAILABLE;
    *out = &factory;
    return S_OK;
}

__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
    return S_FALSE;
}

} // extern "C"
