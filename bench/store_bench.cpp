#include "services/preference_store.h"
#include "test_support.h"

#include <benchmark/benchmark.h>

using namespace lumivo;
using namespace lumivo::testing;

namespace {

// One durable write of a store holding every key the app keeps (about 40).
void storeWrite(benchmark::State& state, const std::filesystem::path& folder) {
    VirtualClock clock;
    PreferenceStore store(folder / "preferences.json");
    run(store.obtain(), clock);
    for (int i = 0; i < 40; ++i)
        run(store.setInt("_key" + std::to_string(i), i * 1000), clock);
    std::int64_t n = 0;
    for (auto _ : state)
        run(store.setInt("consecutiveSkipsOrPostpones", ++n), clock);
    state.SetItemsProcessed(state.iterations());
}

void BM_StoreWriteDisk(benchmark::State& state) {
    TempDir dir; // the machine's temporary folder, usually a real disk
    storeWrite(state, dir.path());
}

void BM_StoreWriteTmpfs(benchmark::State& state) {
    TempDir name;
    const auto folder = std::filesystem::path("/dev/shm") / name.path().filename();
    storeWrite(state, folder);
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_StoreWriteDisk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StoreWriteTmpfs)->Unit(benchmark::kMicrosecond);
