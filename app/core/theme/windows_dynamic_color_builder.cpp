/*
 * Grows the accent light and dark schemes from the system accent colour. Mounting, appearance
 * revisions, resume and brightness changes all go through _startRefresh, which spawns refresh as a
 * detached task; each refresh numbers itself from the shared generation and, after awaiting the
 * reader, applies only if still mounted and still newest.
 */
#include "core/theme/windows_dynamic_color_builder.h"

#include "core/async/task.h"
#include "core/theme/windows_appearance.h"
#include "platform/accent_color_reader.h"

namespace lumivo {

// Shared with the refreshes in flight, which may outlive the builder.
struct WindowsDynamicColorBuilder::State {
    bool mounted = false;
    std::uint64_t generation = 0;
    AccentSchemes schemes;
    Listener listener;
};

WindowsDynamicColorBuilder::WindowsDynamicColorBuilder(AccentColorReader* reader,
                                                       WindowsAppearance& appearance,
                                                       Listener onSchemes)
    : _reader(reader), _appearance(appearance), _state(std::make_shared<State>()) {
    // Kept in the shared State so refreshes still awaiting the reader reach it through their own
    // pointer.
    _state->listener = std::move(onSchemes);
}

// Unmounting cancels the subscription whose callback captures this, and makes pending refreshes
// drop their result.
WindowsDynamicColorBuilder::~WindowsDynamicColorBuilder() {
    unmount();
    _state->listener = nullptr;
}

void WindowsDynamicColorBuilder::mount() {
    if (_state->mounted)
        return;
    _state->mounted = true;
    _revisionSubscription = _appearance.listen([this](std::uint64_t) { _startRefresh(); });
    _startRefresh();
}

void WindowsDynamicColorBuilder::unmount() {
    _state->mounted = false;
    _revisionSubscription.cancel();
}

bool WindowsDynamicColorBuilder::isMounted() const {
    return _state->mounted;
}

void WindowsDynamicColorBuilder::onResumed() {
    if (_state->mounted)
        _startRefresh();
}

void WindowsDynamicColorBuilder::onBrightnessChanged() {
    if (_state->mounted)
        _startRefresh();
}

const AccentSchemes& WindowsDynamicColorBuilder::schemes() const {
    return _state->schemes;
}

std::uint64_t WindowsDynamicColorBuilder::refreshGeneration() const {
    return _state->generation;
}

void WindowsDynamicColorBuilder::_startRefresh() {
    spawn(refresh());
}

QCoro::Task<> WindowsDynamicColorBuilder::refresh() {
    // Copied before the first suspension: after it the builder may be gone, and only state stays
    // alive.
    const std::shared_ptr<State> state = _state;
    AccentColorReader* reader = _reader;
    // Example: refreshes 1 and 2 start; if refresh 1's reader answers last, it sees generation 2
    // and drops its colour.
    const std::uint64_t generation = ++state->generation;

    std::optional<std::uint32_t> color;
    if (reader) {
        try {
            color = co_await reader->getAccentColor();
        } catch (...) {
            color.reset(); // a reader that fails gives no colour, without a message
        }
    }
    if (!state->mounted || state->generation != generation)
        co_return; // unmounted meanwhile, or a newer refresh started
    // A colour whose alpha byte is 0 counts as no colour.
    if (color && (*color >> 24) == 0)
        color.reset();

    // With no colour both stay empty, so an applied refresh also clears earlier schemes.
    AccentSchemes schemes;
    if (color) {
        schemes.light = schemeFromSeed(*color, Brightness::light);
        schemes.dark = schemeFromSeed(*color, Brightness::dark);
    }
    state->schemes = schemes;
    if (state->listener)
        state->listener(state->schemes);
}

} // namespace lumivo
