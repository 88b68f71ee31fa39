#include "engine/platform/linux/lazy_auto_updater.h"

#include "engine/platform/linux/update_feed.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace lumivo {

using updates::nextTurn;

LazyAutoUpdater::LazyAutoUpdater(std::filesystem::path plugin, UpdaterPluginSettings settings,
                                 QObject* parent)
    : QObject(parent), _library(std::move(plugin)), _settings(std::move(settings)) {
    // QCoro::connect runs the scheduled check detached, with nothing waiting on its result.
    connect(&_schedule, &QTimer::timeout, this,
            [this] { QCoro::connect(_scheduledCheck(), this, [] {}); });
}

LazyAutoUpdater::~LazyAutoUpdater() {
    if (_updater)
        _updater->setListener(nullptr);
}

void LazyAutoUpdater::setListener(UpdaterListener* listener) {
    _listener = listener;
    if (_updater)
        _updater->setListener(listener);
}

QCoro::Task<> LazyAutoUpdater::setFeedUrl(std::string url) {
    if (_updater) {
        co_await _updater->setFeedUrl(std::move(url));
        co_return;
    }
    // Waiting a turn makes the call complete later, as the component's do; the component may have
    // been made meanwhile, hence the second look at _updater.
    co_await nextTurn();
    // Throws for a URL the component would refuse, before it is kept.
    updates::parseFeedUrl(url); // refused as the component refuses it
    _feedUrl = url;
    if (_updater)
        co_await _updater->setFeedUrl(std::move(url));
}

QCoro::Task<> LazyAutoUpdater::setScheduledCheckInterval(int seconds) {
    if (_updater) {
        co_await _updater->setScheduledCheckInterval(seconds);
        co_return;
    }
    co_await nextTurn();
    _interval = seconds;
    if (_updater) {
        co_await _updater->setScheduledCheckInterval(seconds);
    } else if (seconds <= 0) {
        _schedule.stop();
    } else {
        _schedule.start(std::chrono::seconds(seconds));
    }
}

QCoro::Task<> LazyAutoUpdater::checkForUpdates(bool inBackground) {
    AutoUpdater* updater = co_await _component();
    co_await updater->checkForUpdates(inBackground);
}

QCoro::Task<> LazyAutoUpdater::_scheduledCheck() {
    try {
        co_await checkForUpdates(true);
    } catch (const std::exception& e) {
        // Where the component's own quiet check reports its failures.
        if (_listener)
            _listener->onUpdaterEvent("error", e.what());
    }
}

QCoro::Task<AutoUpdater*> LazyAutoUpdater::_component() {
    // A second caller waits here while the first makes the component, then looks again.
    while (_making)
        co_await qCoro(this, &LazyAutoUpdater::componentReady);
    if (_updater)
        co_return _updater.get();
    if (!_error.empty())
        throw PlatformError(_error);
    _making = true;
    try {
        const QFunctionPointer entry = co_await _library.entry(updaterPluginEntryName);
        _updater.reset(reinterpret_cast<UpdaterPluginEntry>(entry)(&_settings));
        if (!_updater)
            throw PlatformError("The plugin " + _library.file().string() + " made no updater.");
    } catch (const std::exception& e) {
        _error = std::string("The updater is not available. ") + e.what();
    }
    if (_updater) {
        _schedule.stop();
        _updater->setListener(_listener);
        try {
            if (_feedUrl)
                co_await _updater->setFeedUrl(*_feedUrl);
            if (_interval)
                co_await _updater->setScheduledCheckInterval(*_interval);
        } catch (const std::exception& e) {
            // Both were checked when they were kept; the component refusing them now is a fault.
            _error = std::string("The updater refused its settings: ") + e.what();
            // Dropping the component makes this and every later check throw _error.
            _updater.reset();
        }
    }
    // Cleared and signalled before any throw, so that waiting callers wake on failure too.
    _making = false;
    emit componentReady();
    if (!_updater)
        throw PlatformError(_error);
    co_return _updater.get();
}

} // namespace lumivo
