/*
 * Formats the break content's numbers and flags as the texts the break screens show.
 */
#include "presentation/screens/desktop_break_content.h"

namespace lumivo {

QString DesktopBreakContent::postponeLabel() const {
    return QStringLiteral("Postpone %1 min").arg(postponeMinutes);
}

// Strict mode outranks the limit, so with both set only the strict note shows; otherwise 2 used of
// 3 reads "2 of 3 consecutive skips or postponements used".
QString DesktopBreakContent::note() const {
    if (strictMode)
        return QStringLiteral("Strict mode is on. Complete the break to continue.");
    if (skipLimitReached)
        return QStringLiteral("Skip limit reached. Complete this break to reset it.");
    return QStringLiteral("%1 of %2 consecutive skips or postponements used")
        .arg(consecutiveSkipsOrPostpones)
        .arg(maxConsecutiveSkips);
}

QString DesktopBreakContent::accessibilityLabel() const {
    return QStringLiteral("%1 seconds remaining").arg(remainingSeconds);
}

} // namespace lumivo
