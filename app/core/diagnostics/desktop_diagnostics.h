#pragma once

namespace lumivo {

// The diagnostics recorder. It is created at start-up and records nothing: no event is
// recorded, stored or sent.
class DesktopDiagnostics {
public:
    static DesktopDiagnostics& instance() {
        static DesktopDiagnostics diagnostics;
        return diagnostics;
    }
    bool enabled() const { return _enabled; }

private:
    DesktopDiagnostics() = default;
    bool _enabled = false;
};

struct AnalyticsService {
    // Creates the diagnostics recorder; nothing else.
    static void initialize() { (void)DesktopDiagnostics::instance(); }
};

} // namespace lumivo
