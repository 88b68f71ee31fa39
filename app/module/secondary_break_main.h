#pragma once

#include "core/time/clock.h"
#include "core/time/scheduler.h"

namespace lumivo {

struct ModuleContext;
class SecondaryBreakApp;

// The break on an additional display, as an engine starts it: the views and the window of
// SecondaryBreak.qml over a SecondaryBreakApp on the context's messenger, started (its
// handler registered, "ready" asked). Nothing else of the module runs in such an engine.
//
// The window is made hidden: whoever starts the engine places it on its display and shows
// it. The app is a child of the context's QML engine and goes with it, after the views; the
// messenger must outlive that engine. Returns the app.
SecondaryBreakApp& secondaryBreakMain(ModuleContext& context, Clock& clock, Scheduler& scheduler);
// Over the wall clock and Qt timers of its own, which go with the app.
SecondaryBreakApp& secondaryBreakMain(ModuleContext& context);

} // namespace lumivo
