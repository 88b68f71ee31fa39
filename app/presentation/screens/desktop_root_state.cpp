/*
 * Tracks the settings sidebar's selection and expansion, and maps sidebar indices to sections,
 * labels and item keys. The stored index is kept exactly as written, and every reader clamps it
 * through clampIndex, so any write still reads as one of the four sections. Wheel input goes
 * through wheelTarget, which moves one step in the direction of the delta's sign.
 */
#include "presentation/screens/desktop_root_state.h"

#include <algorithm>
#include <cmath>

namespace lumivo {
namespace {

// Keeps an index within 0..3: -2 becomes 0 and 9 becomes 3.
int clampIndex(int index) {
    return std::clamp(index, 0, int(DesktopRootState::sections.size()) - 1);
}

} // namespace

QString sectionName(DesktopSettingsSection section) {
    switch (section) {
    case DesktopSettingsSection::all:
        return QStringLiteral("all");
    case DesktopSettingsSection::timer:
        return QStringLiteral("timer");
    case DesktopSettingsSection::routine:
        return QStringLiteral("routine");
    case DesktopSettingsSection::behavior:
        return QStringLiteral("behavior");
    case DesktopSettingsSection::system:
        return QStringLiteral("system");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString sectionPageTitle(DesktopSettingsSection section) {
    switch (section) {
    case DesktopSettingsSection::all:
        return QStringLiteral("Lumivo");
    case DesktopSettingsSection::timer:
        return QStringLiteral("Timer");
    case DesktopSettingsSection::routine:
        return QStringLiteral("Timing");
    case DesktopSettingsSection::behavior:
        return QStringLiteral("Behavior");
    case DesktopSettingsSection::system:
        return QStringLiteral("System");
    }
    return {};
}

DesktopRootState::DesktopRootState(QObject* parent) : QObject(parent) {}

int DesktopRootState::selectedIndex() const {
    return clampIndex(_selectedIndex);
}

QString DesktopRootState::toggleToolTip() const {
    return _expanded ? QStringLiteral("Collapse sidebar") : QStringLiteral("Expand sidebar");
}

QString DesktopRootState::label(int index) const {
    // `all` is not in sections, so after clamping its empty label is never returned.
    switch (sections[std::size_t(clampIndex(index))]) {
    case DesktopSettingsSection::timer:
        return QStringLiteral("Timer");
    case DesktopSettingsSection::routine:
        return QStringLiteral("Routine");
    case DesktopSettingsSection::behavior:
        return QStringLiteral("Behavior");
    case DesktopSettingsSection::system:
        return QStringLiteral("System");
    case DesktopSettingsSection::all:
        break;
    }
    return {};
}

QString DesktopRootState::key(int index) const {
    // Index 1 gives "desktop-sidebar-destination-routine"; out-of-range indices take the clamped
    // section's name.
    return QStringLiteral("desktop-sidebar-destination-") + sectionAt(index);
}

QString DesktopRootState::sectionAt(int index) const {
    return sectionName(sections[std::size_t(clampIndex(index))]);
}

void DesktopRootState::select(int index) {
    // Compares against the stored index as written, and writing the same index again emits
    // nothing.
    if (index == _selectedIndex)
        return;
    _selectedIndex = index;
    emit selectedIndexChanged();
}

void DesktopRootState::toggleSidebar() {
    // Each call flips the state and always notifies.
    _expanded = !_expanded;
    emit sidebarExpandedChanged();
}

int DesktopRootState::wheelTarget(int selectedIndex, double verticalDelta) {
    // Zero and NaN leave the index as it is. With 3 selected, a delta of 120 clamps 4 back to 3; a
    // delta of -0.5 gives 2.
    if (verticalDelta == 0 || std::isnan(verticalDelta))
        return selectedIndex;
    return clampIndex(selectedIndex + (verticalDelta > 0 ? 1 : -1));
}

void DesktopRootState::scrollBy(double verticalDelta) {
    // Starts from the clamped selection and calls select only when the result moves.
    const int next = wheelTarget(selectedIndex(), verticalDelta);
    if (next != selectedIndex())
        select(next);
}

} // namespace lumivo
