// The accent-colour state of the screens' root on virtual time: what a refresh applies, when
// refreshes start, and that of overlapping refreshes only the newest applies.

#include "core/theme/windows_appearance.h"
#include "core/theme/windows_dynamic_color_builder.h"
#include "platform/accent_color_reader.h"
#include "platform/platform_components.h"
#include "test_support.h"

#include <coroutine>
#include <deque>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// Seeds for the scripted reader; expectations compare the applied schemes with schemesOf these
// values.
constexpr std::uint32_t red = 0xFFD32F2F;
constexpr std::uint32_t blue = 0xFF1565C0;

// Resumes the awaiting coroutine when the virtual clock reaches the delay, never at once.
class VirtualDelay {
public:
    VirtualDelay(VirtualClock& clock, Duration delay) : _clock(clock), _delay(delay) {}
    bool await_ready() const noexcept { return false; }
    // The timer stays in the awaiter for as long as the suspended frame holds it. The handle
    // resumes only when clock.advance reaches the delay, so a test can check the state while a
    // read is still out.
    void await_suspend(std::coroutine_handle<> handle) {
        _timer = _clock.singleShot(_delay, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    VirtualClock& _clock;
    Duration _delay;
    Timer _timer;
};

// Answers each call with the next scripted answer after its delay.
class ScriptedAccentReader final : public AccentColorReader {
public:
    // A default Answer replies after 100ms with no colour and no error; it is used whenever the
    // queue is empty.
    struct Answer {
        Duration delay = 100ms;
        std::optional<std::uint32_t> color;
        bool fails = false;
    };

    explicit ScriptedAccentReader(VirtualClock& clock) : _clock(clock) {}

    std::deque<Answer> answers;
    int calls = 0;

    // calls is counted before the wait, so it counts reads started, not reads answered. A failing
    // answer throws PlatformError only after its delay, as a real slow error would.
    QCoro::Task<std::optional<std::uint32_t>> getAccentColor() override {
        Answer answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        ++calls;
        VirtualDelay delay(_clock, answer.delay);
        co_await std::move(delay);
        if (answer.fails)
            throw PlatformError("the accent colour could not be read");
        co_return answer.color;
    }

    // These tests never script a dark preference: it always answers nullopt after 100ms.
    QCoro::Task<std::optional<bool>> prefersDark() override {
        VirtualDelay delay(_clock, 100ms);
        co_await std::move(delay);
        co_return std::nullopt;
    }

private:
    VirtualClock& _clock;
};

// The expected result of reading `color`: the light and dark schemes grown from the same seed.
AccentSchemes schemesOf(std::uint32_t color) {
    return {schemeFromSeed(color, Brightness::light), schemeFromSeed(color, Brightness::dark)};
}

// Members are built in declaration order, so clock and reader exist before the builder takes the
// reader's address, and the builder is destroyed first. Every apply is recorded in applied.
struct BuilderFixture {
    VirtualClock clock;
    WindowsAppearance appearance;
    ScriptedAccentReader reader{clock};
    std::vector<AccentSchemes> applied;
    WindowsDynamicColorBuilder builder{&reader, appearance,
                                       [this](const AccentSchemes& s) { applied.push_back(s); }};

    // Queues a successful reply.
    void answer(std::optional<std::uint32_t> color, Duration delay = 100ms) {
        reader.answers.push_back({delay, color, false});
    }
    // One virtual minute outlasts every delay scripted here (at most 5s), so every outstanding
    // read has answered afterwards.
    void settle() { clock.advance(1min); }
};

TEST(DynamicColorBuilder, MountingGrowsBothSchemesFromTheAccentColour) {
    BuilderFixture f;
    f.answer(red);
    EXPECT_FALSE(f.builder.schemes().light) << "absent until the first refresh applies";
    f.builder.mount();
    // mount starts the first read at once: calls is already 1 before the clock moves.
    EXPECT_EQ(f.reader.calls, 1);
    EXPECT_TRUE(f.applied.empty()) << "nothing applies before the reader answers";
    f.settle();
    ASSERT_EQ(f.applied.size(), 1u);
    EXPECT_EQ(f.builder.schemes(), schemesOf(red));
    EXPECT_EQ(f.applied.front(), schemesOf(red));
}

TEST(DynamicColorBuilder, NoUsableColourClearsTheAccentSchemes) {
    struct Case {
        const char* what;
        ScriptedAccentReader::Answer answer;
    };
    // Each case first applies red and then refreshes with an answer that gives no usable colour.
    // The expected second apply is an empty AccentSchemes, so red is cleared, not kept. An alpha
    // of 0 counts as no colour even when the other bits are set, and an exception from the reader
    // is treated the same way.
    const Case cases[] = {
        {"no colour", {100ms, std::nullopt, false}},
        {"alpha 0", {100ms, 0x00D32F2F, false}},
        {"alpha 0 and black", {100ms, 0x00000000, false}},
        {"the reader fails", {100ms, red, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuilderFixture f;
        f.answer(red);
        f.builder.mount();
        f.settle();
        ASSERT_EQ(f.builder.schemes(), schemesOf(red));

        f.reader.answers.push_back(c.answer);
        // A refresh of the appearance while mounted is what starts the second read.
        f.appearance.refresh();
        f.settle();
        EXPECT_EQ(f.builder.schemes(), AccentSchemes{});
        ASSERT_EQ(f.applied.size(), 2u);
        EXPECT_EQ(f.applied.back(), AccentSchemes{});
    }
}

TEST(DynamicColorBuilder, AnyNonZeroAlphaCountsAsAColour) {
    BuilderFixture f;
    f.answer(0x01D32F2F);
    f.builder.mount();
    f.settle();
    // The expectation is schemesOf(red) although the alpha byte differs, so the alpha byte does
    // not change the seed.
    EXPECT_EQ(f.builder.schemes(), schemesOf(red)) << "the scheme grows from the opaque colour";
}

TEST(DynamicColorBuilder, WithoutAReaderThereIsNoAccent) {
    VirtualClock clock;
    WindowsAppearance appearance;
    int applied = 0;
    // With no reader, mount still applies exactly once within 1s, and that apply is the empty
    // AccentSchemes.
    WindowsDynamicColorBuilder builder(nullptr, appearance, [&](const AccentSchemes& s) {
        ++applied;
        EXPECT_EQ(s, AccentSchemes{});
    });
    builder.mount();
    clock.advance(1s);
    EXPECT_EQ(applied, 1);
}

TEST(DynamicColorBuilder, OfTwoOverlappingRefreshesOnlyTheSecondApplies) {
    struct Case {
        const char* what;
        Duration first, second;
    };
    const Case cases[] = {
        {"the first answers last", 5s, 1s},
        {"the first answers first", 1s, 5s},
        {"both answer at the same instant", 2s, 2s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuilderFixture f;
        // Timeline: mount starts read 1 at 0, and the refresh at 500ms starts read 2. With 5s and
        // 1s, read 2 answers at 1.5s and read 1 at 5s; with 1s and 5s the order is reversed. In
        // every order only blue applies, and only once.
        f.answer(red, c.first);
        f.answer(blue, c.second);
        f.builder.mount();
        f.clock.advance(500ms);
        f.appearance.refresh(); // a second appearance change while the first read is out
        // Each started refresh raises the generation, so two refreshes give 2.
        EXPECT_EQ(f.builder.refreshGeneration(), 2u);
        f.settle();
        ASSERT_EQ(f.applied.size(), 1u) << "the older refresh's result is dropped";
        EXPECT_EQ(f.applied.front(), schemesOf(blue));
        EXPECT_EQ(f.builder.schemes(), schemesOf(blue));
    }
}

TEST(DynamicColorBuilder, RefreshesStartOnEachTriggerOnlyWhileMounted) {
    BuilderFixture f;
    // Before mount, none of the three triggers starts a read.
    f.appearance.refresh();
    f.builder.onResumed();
    f.builder.onBrightnessChanged();
    f.settle();
    EXPECT_EQ(f.reader.calls, 0) << "nothing before mounting";

    f.builder.mount();
    // Each trigger after mount starts one read at once, so calls rises without any clock advance.
    f.builder.mount(); // mounting twice is one mount
    EXPECT_EQ(f.reader.calls, 1);
    f.appearance.refresh();
    EXPECT_EQ(f.reader.calls, 2);
    f.builder.onResumed();
    EXPECT_EQ(f.reader.calls, 3);
    f.builder.onBrightnessChanged();
    EXPECT_EQ(f.reader.calls, 4);
    f.settle();
    EXPECT_EQ(f.applied.size(), 1u) << "only the newest of the four applies";

    // After unmount none of the triggers starts a read, and the earlier count stays at 4.
    f.builder.unmount();
    f.appearance.refresh();
    f.builder.onResumed();
    f.builder.onBrightnessChanged();
    f.settle();
    EXPECT_EQ(f.reader.calls, 4) << "unmounted: it no longer listens";
}

TEST(DynamicColorBuilder, ARefreshOutWhenUnmountedOrDestroyedIsDropped) {
    {
        BuilderFixture f;
        // The read is still out when the builder is unmounted at 1s. Its answer at 2s applies
        // nothing, and the schemes stay empty.
        f.answer(red, 2s);
        f.builder.mount();
        f.clock.advance(1s);
        f.builder.unmount();
        f.settle();
        EXPECT_TRUE(f.applied.empty());
        EXPECT_EQ(f.builder.schemes(), AccentSchemes{});
    }
    {
        VirtualClock clock;
        WindowsAppearance appearance;
        ScriptedAccentReader reader(clock);
        reader.answers.push_back({2s, red, false});
        int applied = 0;
        // The reader and the counter are declared before the builder, so they outlive it. The
        // reader's pending delay still resumes on the clock after reset(), and its answer must not
        // reach the callback.
        auto builder = std::make_unique<WindowsDynamicColorBuilder>(
            &reader, appearance, [&](const AccentSchemes&) { ++applied; });
        builder->mount();
        clock.advance(1s);
        builder.reset();
        clock.advance(1min); // the read answers after its builder is gone
        EXPECT_EQ(applied, 0);
        appearance.refresh();
        EXPECT_EQ(reader.calls, 1) << "a destroyed builder no longer listens";
    }
}

} // namespace
