#pragma once

#include "core/async/broadcast.h"
#include "core/theme/material/color_scheme.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace lumivo {

class AccentColorReader;
class WindowsAppearance;

// The light and dark colour schemes grown from the system's accent colour; both absent
// when the system has none (the themes then grow from the fallback seed).
struct AccentSchemes {
    std::optional<ColorScheme> light;
    std::optional<ColorScheme> dark;

    bool operator==(const AccentSchemes&) const = default;
};

// Obtains the system's accent colour and grows the two accent schemes from it, for the root
// of the screens. It is "mounted" while the screens it feeds are on screen: mounting starts
// a refresh and listens to the appearance's revision (each change starts one); the owner
// reports the application's return to the resumed state and changes of the system's
// brightness, which start one too. Unmounting stops all of that.
//
// Refreshes may overlap, since each waits for the reader: only the newest one started may
// apply its result. A failing or missing reader, no colour, and a colour of alpha 0 all give
// no accent schemes. Everything runs on the caller's event loop.
class WindowsDynamicColorBuilder {
public:
    using Listener = std::function<void(const AccentSchemes&)>;

    // `reader` may be null (no accent-colour reader on this system). `onSchemes` is called
    // each time a refresh applies its result, with the schemes now in force.
    WindowsDynamicColorBuilder(AccentColorReader* reader, WindowsAppearance& appearance,
                               Listener onSchemes);
    ~WindowsDynamicColorBuilder();
    WindowsDynamicColorBuilder(const WindowsDynamicColorBuilder&) = delete;
    WindowsDynamicColorBuilder& operator=(const WindowsDynamicColorBuilder&) = delete;

    void mount();
    void unmount();
    bool isMounted() const;
    // The application returned to the resumed state.
    void onResumed();
    // The system switched between light and dark.
    void onBrightnessChanged();

    // Starts one refresh; the task ends when it has applied or dropped its result.
    QCoro::Task<> refresh();

    // Absent until the first refresh applies; then what the last applied refresh left.
    const AccentSchemes& schemes() const;
    // How many refreshes have started.
    std::uint64_t refreshGeneration() const;

private:
    struct State;

    void _startRefresh();

    AccentColorReader* _reader;
    WindowsAppearance& _appearance;
    std::shared_ptr<State> _state;
    Subscription _revisionSubscription;
};

} // namespace lumivo
