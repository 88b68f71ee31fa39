#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <array>

namespace lumivo {

// The settings sections. `all` puts every section on one page; the sidebar offers the
// other four, in this order.
enum class DesktopSettingsSection { all, timer, routine, behavior, system };

// The section's name, which also ends the key of its sidebar item ("timer", ...).
QString sectionName(DesktopSettingsSection section);
// The settings page's title for the section ("Timing" for routine).
QString sectionPageTitle(DesktopSettingsSection section);

// The root window's own state: which sidebar destination is selected and whether the
// sidebar is expanded. Neither is stored: every start opens on Timer, expanded.
class DesktopRootState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE select NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool sidebarExpanded READ isSidebarExpanded NOTIFY sidebarExpandedChanged)
    Q_PROPERTY(int destinationCount READ destinationCount CONSTANT)
    Q_PROPERTY(QString selectedSection READ selectedSection NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString toggleToolTip READ toggleToolTip NOTIFY sidebarExpandedChanged)

public:
    static constexpr std::array<DesktopSettingsSection, 4> sections{
        DesktopSettingsSection::timer, DesktopSettingsSection::routine,
        DesktopSettingsSection::behavior, DesktopSettingsSection::system};

    explicit DesktopRootState(QObject* parent = nullptr);

    // Clamped to the destinations.
    int selectedIndex() const;
    bool isSidebarExpanded() const { return _expanded; }
    int destinationCount() const { return int(sections.size()); }
    DesktopSettingsSection section() const { return sections[std::size_t(selectedIndex())]; }
    QString selectedSection() const { return sectionName(section()); }
    QString pageTitle() const { return sectionPageTitle(section()); }
    QString toggleToolTip() const;

    // The destination at an index: its label ("Timer") and its key.
    Q_INVOKABLE QString label(int index) const;
    Q_INVOKABLE QString key(int index) const;
    Q_INVOKABLE QString sectionAt(int index) const;

    // Tapping a destination.
    Q_INVOKABLE void select(int index);
    // The toggle button.
    Q_INVOKABLE void toggleSidebar();
    // One wheel notch over the sidebar moves the selection by one destination, whatever its
    // size: down for a positive vertical scroll delta, up for a negative one, within the
    // list; a delta of exactly 0 (a horizontal-only movement) changes nothing.
    Q_INVOKABLE void scrollBy(double verticalDelta);

    // The index the wheel rule gives for a vertical delta.
    static int wheelTarget(int selectedIndex, double verticalDelta);

signals:
    void selectedIndexChanged();
    void sidebarExpandedChanged();

private:
    int _selectedIndex = 0;
    bool _expanded = true;
};

} // namespace lumivo
