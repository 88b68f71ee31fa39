#pragma once

#include "platform/platform_components.h"

#include <QObject>
#include <vector>

class QScreen;

namespace lumivo {

// The displays as Qt's screens: id = serial number (else the screen's name), name =
// QScreen::name, size = geometry size and visible position = geometry top-left, both in
// logical pixels of the virtual desktop.
class QtDisplayEnumerator final : public QObject, public DisplayEnumerator {
public:
    explicit QtDisplayEnumerator(QObject* parent = nullptr);

    static Display toDisplay(const QScreen& screen);

    QCoro::Task<Display> primaryDisplay() override;
    QCoro::Task<std::vector<Display>> allDisplays() override;
    void addListener(DisplayListener* listener) override;
    void removeListener(DisplayListener* listener) override;

private:
    void watch(QScreen* screen);
    void raise(DisplayEventKind kind, const Display& display);

    std::vector<DisplayListener*> _listeners;
};

} // namespace lumivo
