// Container speed: the path search's open list and sorting node lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <queue>
#include <random>
#include <vector>

#include "foundation/tarnex_int64list.h"
#include "foundation/tarnex_integerlist.h"
#include "foundation/tarnex_pq.h"

using namespace tarnex;

namespace {

constexpr int kItems = 1000000;
// One fixed seed gives the library container and its standard counterpart identical input within a
// run.
constexpr uint32_t kSeed = 42;

std::vector<float> RandomKeys() {
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> d(0.f, 10000.f);
    std::vector<float> v(kItems);
    for (auto& x : v) x = d(rng);
    return v;
}

std::vector<int32_t> RandomInts() {
    std::mt19937 rng(kSeed);
    std::vector<int32_t> v(kItems);
    // The full 32-bit output is reinterpreted as signed, so about half the values are negative,
    // and duplicates can occur.
    for (auto& x : v) x = static_cast<int32_t>(rng());
    return v;
}

// 10^6 Enq, then 10^6 Deq.
void BM_PQ_EnqDeq(benchmark::State& state) {
    // The keys are drawn before the loop, so random number generation is not timed.
    const auto keys = RandomKeys();
    TPQ Q;
    for (auto _ : state) {
        Q.Clear();
        TPQitem it;
        for (int i = 0; i < kItems; ++i) {
            it.FromNode = i;
            it.sortvar = keys[static_cast<size_t>(i)];
            Q.Enq(it);
        }
        // Adding up the keys and handing over the sum keeps the compiler from dropping the
        // removals as unused work.
        float sum = 0;
        while (!Q.Empty()) sum += Q.Deq().sortvar;
        benchmark::DoNotOptimize(sum);
    }
    // One item stands for an insertion together with its removal.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_PQ_EnqDeq)->Unit(benchmark::kMillisecond);

// The same work through std::priority_queue, for reference.
void BM_StdPriorityQueue_EnqDeq(benchmark::State& state) {
    const auto keys = RandomKeys();
    // std::priority_queue puts the largest element on top; reversing the comparison brings out the
    // smallest key first, so of 3 and 7 the 3 leaves first.
    auto greater = [](const TPQitem& a, const TPQitem& b) { return a.sortvar > b.sortvar; };
    for (auto _ : state) {
        // Built anew in each iteration, so the growth of its vector is part of the time.
        std::priority_queue<TPQitem, std::vector<TPQitem>, decltype(greater)> Q(greater);
        TPQitem it;
        for (int i = 0; i < kItems; ++i) {
            it.FromNode = i;
            it.sortvar = keys[static_cast<size_t>(i)];
            Q.push(it);
        }
        float sum = 0;
        while (!Q.empty()) {
            sum += Q.top().sortvar;
            Q.pop();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StdPriorityQueue_EnqDeq)->Unit(benchmark::kMillisecond);

void BM_IntegerList_Sort(benchmark::State& state) {
    // Source stays as drawn and each iteration sorts a fresh copy; sorting L again without it
    // would measure input already in order.
    TIntegerList Source;
    for (int32_t x : RandomInts()) Source.Add(x);
    TIntegerList L;
    for (auto _ : state) {
        state.PauseTiming();
        Source.Clone(L);
        L.Add(INT32_MIN);  // marks the list unsorted
        state.ResumeTiming();
        L.Sort();
        benchmark::DoNotOptimize(L[0]);
    }
    // Counts kItems, although the added marker makes the sorted list 1,000,001 long.
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_IntegerList_Sort)->Unit(benchmark::kMillisecond);

// The same values with a payload and a reverse index: the quicksort itself.
void BM_Int64List_SortWithReverseIndex(benchmark::State& state) {
    TInt64List Source;
    int32_t i = 0;
    // The payload is the position in the drawn order, 0 to 999,999, so the marker's -1 below
    // matches none of them.
    for (int32_t x : RandomInts()) Source.Add({x, i++});
    TInt64List L;
    L.SetReverseIndex(true);
    for (auto _ : state) {
        state.PauseTiming();
        Source.Clone(L);
        L.Add({INT32_MIN, -1});  // marks the list unsorted
        state.ResumeTiming();
        L.Sort();
        benchmark::DoNotOptimize(L.ReverseItems(0));
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_Int64List_SortWithReverseIndex)->Unit(benchmark::kMillisecond);

// The reference for the list sorts above. It appends the same INT32_MIN, so it too sorts 1,000,001
// values, and the copy is made while timing is paused.
void BM_StdSort(benchmark::State& state) {
    auto Source = RandomInts();
    Source.push_back(INT32_MIN);
    std::vector<int32_t> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = Source;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v[0]);
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);

}  // namespace
