/*
 * Tests DesktopBreakContent as a plain value. Each test sets its fields directly and checks the
 * texts and flags derived from them: the note, whether the actions are visible, the postpone and
 * accessibility labels, and whether the buttons are enabled.
 */
#include "presentation/screens/desktop_break_content.h"

#include <gtest/gtest.h>

using namespace lumivo;

namespace {

// Strict mode wins, hiding the actions and showing its note even when the limit is reached.
// Otherwise skipLimitReached hides the actions, and only then does the note count "used of max".
// The limit flag is set by each case, not worked out from used and max: "no skips allowed" sets it
// explicitly for 0 of 0.
TEST(BreakContentTest, NoteAndActionsFollowStrictModeThenTheLimitThenTheCount) {
    struct Case {
        const char* name;
        std::int64_t used, max;
        bool strict, limitReached;
        bool actionsVisible;
        const char* note;
    };
    const Case cases[] = {
        {"nothing used", 0, 2, false, false, true,
         "0 of 2 consecutive skips or postponements used"},
        {"one of two used", 1, 2, false, false, true,
         "1 of 2 consecutive skips or postponements used"},
        {"two of two used", 2, 2, false, true, false,
         "Skip limit reached. Complete this break to reset it."},
        {"no skips allowed", 0, 0, false, true, false,
         "Skip limit reached. Complete this break to reset it."},
        {"strict mode", 0, 2, true, false, false,
         "Strict mode is on. Complete the break to continue."},
        {"strict mode wins over the limit", 2, 2, true, true, false,
         "Strict mode is on. Complete the break to continue."},
        {"large allowance", 7, 10, false, false, true,
         "7 of 10 consecutive skips or postponements used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopBreakContent content;
        content.consecutiveSkipsOrPostpones = c.used;
        content.maxConsecutiveSkips = c.max;
        content.strictMode = c.strict;
        content.skipLimitReached = c.limitReached;
        EXPECT_EQ(content.actionsVisible(), c.actionsVisible);
        EXPECT_EQ(content.note().toStdString(), c.note);
    }
}

// The numbers are printed as given, with no singular form ("1 seconds"). 4 294 967 296 is 2^32 and
// is printed whole, so the count is not cut to 32 bits.
TEST(BreakContentTest, LabelsCarryTheirNumbers) {
    struct Case {
        std::int64_t postponeMinutes, remainingSeconds;
        const char* postponeLabel;
        const char* accessibilityLabel;
    };
    const Case cases[] = {
        {5, 17, "Postpone 5 min", "17 seconds remaining"},
        {1, 1, "Postpone 1 min", "1 seconds remaining"},
        {60, 0, "Postpone 60 min", "0 seconds remaining"},
        {15, 4'294'967'296, "Postpone 15 min", "4294967296 seconds remaining"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.postponeLabel);
        DesktopBreakContent content;
        content.postponeMinutes = c.postponeMinutes;
        content.remainingSeconds = c.remainingSeconds;
        EXPECT_EQ(content.postponeLabel().toStdString(), c.postponeLabel);
        EXPECT_EQ(content.accessibilityLabel().toStdString(), c.accessibilityLabel);
    }
}

// A fresh content is not resolving, so its buttons start enabled.
TEST(BreakContentTest, ButtonsAreDisabledOnlyWhileResolving) {
    DesktopBreakContent content;
    EXPECT_TRUE(content.actionsEnabled());
    content.isResolving = true;
    EXPECT_FALSE(content.actionsEnabled());
}

} // namespace
