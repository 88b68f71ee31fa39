#include "data/services/windows_updater.h"

#include "core/async/task.h"
#include "core/diagnostics/diagnostics.h"
#include "domain/models/state_error.h"

#include <QString>
#include <QUrl>

namespace lumivo {

namespace {

// A background check started by the hourly timer: its failure is one line, nothing else.
QCoro::Task<> backgroundCheck(AutoUpdater* component) {
    try {
        co_await component->checkForUpdates(true);
    } catch (...) {
        logDiagnostic("Windows update check failed: " + describeException(std::current_exception()));
    }
}

} // namespace

WindowsUpdater::WindowsUpdater(AutoUpdater* component, std::string feedUrl, Scheduler& scheduler,
                               ExitFunction exitProcess, std::string externalUpdatesMessage)
    : _component(component), _feedUrl(std::move(feedUrl)), _scheduler(scheduler),
      _exitProcess(std::move(exitProcess)),
      _externalUpdatesMessage(std::move(externalUpdatesMessage)) {}

WindowsUpdater::~WindowsUpdater() {
    if (_listening)
        _component->setListener(nullptr);
}

bool WindowsUpdater::isAcceptedFeedUrl(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && !parsed.isRelative() &&
           parsed.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty();
}

QCoro::Task<> WindowsUpdater::initialize() {
    if (_configured)
        co_return;
    // A build without a component or without an https feed has updates off; no error. A
    // copy the system updates never checks, whatever it was given.
    if (updatedExternally() || !_component || !isAcceptedFeedUrl(_feedUrl))
        co_return;
    _component->setListener(this);
    _listening = true;
    co_await _component->setFeedUrl(_feedUrl);
    _configured = true;
    co_await _component->setScheduledCheckInterval(componentCheckInterval);
    co_await _component->checkForUpdates(true);
    if (!checkTimerRunning()) {
        AutoUpdater* component = _component;
        _checkTimer =
            _scheduler.periodic(checkPeriod, [component] { spawn(backgroundCheck(component)); });
    }
}

QCoro::Task<> WindowsUpdater::checkForUpdates() {
    if (updatedExternally())
        throw StateError(_externalUpdatesMessage);
    if (!_configured)
        throw StateError(notConfiguredMessage);
    co_await _component->checkForUpdates(false);
}

void WindowsUpdater::onUpdaterEvent(const std::string& event, const std::string& errorText) {
    if (event == "error") {
        logDiagnostic("Windows update failed: " + errorText);
    } else if (event == "before-quit-for-update") {
        // At once: the component installs the update once this process is gone. The tray
        // icon and the window are not taken down first.
        _exitProcess(0);
    }
    // "checking-for-update", "update-available", "update-not-available" and
    // "update-downloaded" need nothing here: the component shows what the user must see.
}

} // namespace lumivo
