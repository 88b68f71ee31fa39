/*
 * Builds a toast's XML from a title and body and shows it through the Windows Runtime under an
 * application id and tag. showToast parses the XML into an XmlDocument, wraps it in a
 * notification, tags it and hands it to a notifier for that id. The first failing step ends the
 * call with its HRESULT and text.
 */
#include "windows/system/toast_notifier.h"

#include "windows/system/winrt_error.h"
#include "windows/system/winrt_toast.h"

#include <roapi.h>

namespace lumivo::windows {
namespace {

// Replaces the five XML special characters so user text cannot break the markup: a<b & c becomes
// a&lt;b &amp; c.
std::wstring escaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::wstring toastXml(const ToastContent& content) {
    std::wstring xml = L"<toast><visual><binding template=\"ToastGeneric\"><text>" +
                       escaped(content.title) + L"</text><text>" + escaped(content.body) +
                       L"</text></binding></visual>";
    // silent adds an audio element that mutes the toast's sound.
    if (content.silent)
        xml += L"<audio silent=\"true\"/>";
    return xml + L"</toast>";
}

std::optional<ToastFailure> showToast(const std::wstring& applicationId, const std::wstring& tag,
                                     const ToastContent& content) {
    using namespace winrt;
    auto fail = [](HRESULT code) {
        return std::optional<ToastFailure>(ToastFailure{code, windowsRuntimeErrorText(code)});
    };

    HString managerClass(kToastNotificationManagerClass);
    ComPtr<IToastNotificationManagerStatics> manager;
    if (HRESULT r = RoGetActivationFactory(managerClass.get(), kIidToastNotificationManagerStatics,
                                           manager.putVoid());
        FAILED(r))
        return fail(r);

    // The same activated object is used through two interfaces: IXmlDocumentIO to load the text
    // and IXmlDocument to pass to the factory.
    HString documentClass(kXmlDocumentClass);
    ComPtr<IInspectable> documentObject;
    if (HRESULT r = RoActivateInstance(documentClass.get(), documentObject.put()); FAILED(r))
        return fail(r);
    ComPtr<IXmlDocumentIO> documentIO;
    if (HRESULT r = documentObject->QueryInterface(kIidXmlDocumentIO, documentIO.putVoid());
        FAILED(r))
        return fail(r);
    const std::wstring xml = toastXml(content);
    HString xmlText(xml.c_str());
    // Malformed XML fails here; escaping keeps the title and body from causing that.
    if (HRESULT r = documentIO->LoadXml(xmlText.get()); FAILED(r))
        return fail(r);
    ComPtr<IXmlDocument> document;
    if (HRESULT r = documentObject->QueryInterface(kIidXmlDocument, document.putVoid()); FAILED(r))
        return fail(r);

    HString toastClass(kToastNotificationClass);
    ComPtr<IToastNotificationFactory> factory;
    if (HRESULT r = RoGetActivationFactory(toastClass.get(), kIidToastNotificationFactory,
                                           factory.putVoid());
        FAILED(r))
        return fail(r);
    ComPtr<IToastNotification> toast;
    if (HRESULT r = factory->CreateToastNotification(document.get(), toast.put()); FAILED(r))
        return fail(r);
    // The tag is set through IToastNotification2, and setting it before Show gives the shown toast
    // the tag that ToastHistory::remove can later name.
    ComPtr<IToastNotification2> tagged;
    if (HRESULT r = toast->QueryInterface(kIidToastNotification2, tagged.putVoid()); FAILED(r))
        return fail(r);
    HString tagText(tag.c_str());
    if (HRESULT r = tagged->put_Tag(tagText.get()); FAILED(r))
        return fail(r);

    HString appText(applicationId.c_str());
    ComPtr<IToastNotifier> notifier;
    // The notifier is bound to applicationId, which ToastHistory::remove must also be given.
    if (HRESULT r = manager->CreateToastNotifierWithId(appText.get(), notifier.put()); FAILED(r))
        return fail(r);
    if (HRESULT r = notifier->Show(toast.get()); FAILED(r))
        return fail(r);
    return std::nullopt;
}

} // namespace lumivo::windows
