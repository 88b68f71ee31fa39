#include "data/services/desktop_break_runtime.h"
#include "fake_system_service.h"
#include "services/preference_store.h"
#include "test_support.h"

#include <benchmark/benchmark.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// One whole break cycle on virtual time: 20 minutes of countdown, the warning, the break,
// the completion with its store writes and the next cycle's schedule.
void BM_FullCycle(benchmark::State& state) {
    TempDir name;
    const auto folder = std::filesystem::path("/dev/shm") / name.path().filename();
    VirtualClock clock;
    FakeSystemService service(clock);
    PreferenceStore store(folder / "preferences.json");
    DesktopBreakRuntime runtime(service, store, clock, clock);
    run(runtime.initialize(), clock);
    std::int64_t breaks = 0;
    auto subscription = runtime.events().listen(
        [&](const BreakRuntimeEvent& e) { breaks += std::holds_alternative<BreakDue>(e); });
    for (auto _ : state) {
        clock.advance(std::chrono::minutes(20));
        run(runtime.completeBreak(), clock);
    }
    if (breaks != state.iterations())
        state.SkipWithError("a cycle did not produce its break");
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_FullCycle)->Unit(benchmark::kMicrosecond);
