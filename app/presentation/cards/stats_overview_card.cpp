/*
 * Holds the three break counts for the statistics card and exposes them both as separate
 * properties and as an ordered item list. setCounts emits changed once, and only when at least one
 * of the three counts differs.
 */
#include "presentation/cards/stats_overview_card.h"

#include <QVariantMap>

namespace lumivo {
namespace {

QVariantMap item(const char* key, const char* label, std::int64_t value) {
    return {{QStringLiteral("key"), QString::fromUtf8(key)},
            {QStringLiteral("label"), QString::fromUtf8(label)},
            {QStringLiteral("value"), QString::number(value)}};
}

} // namespace

StatsOverviewCard::StatsOverviewCard(QObject* parent) : QObject(parent) {}

// Fixed order: done, skip, later, each value as decimal text, so 12 becomes "12".
QVariantList StatsOverviewCard::items() const {
    return {item("done", "Done", _done), item("skip", "Skip", _skipped),
            item("later", "Later", _postponed)};
}

void StatsOverviewCard::setCounts(std::int64_t done, std::int64_t skipped, std::int64_t postponed) {
    if (done == _done && skipped == _skipped && postponed == _postponed)
        return;
    _done = done;
    _skipped = skipped;
    _postponed = postponed;
    emit changed();
}

} // namespace lumivo
