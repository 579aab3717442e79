#pragma once
// Compare-exchange networks for the median of a square window, built at compile time.
//
// A window of side s = 2r + 1 is taken apart so that neighbouring samples share the work:
//  - each column of s samples is sorted once per row (the column network);
//  - each pair of neighbouring sorted columns is merged once per row (the pair network), so a
//    window is r merged pairs and one sorted column;
//  - per sample, the pairs and the column are merged (the window network), shortest runs
//    first, keeping only the compare-exchanges whose results reach the middle position.
// Merging is Batcher's odd-even merge, which works for any two sorted lengths. A comparator
// whose minimum (or maximum) is never read again is cut down to the half that is, and one whose
// results are never read is dropped, so each network computes no more than its outputs need.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace qdm::median {

// Wire `low` receives the smaller value and wire `high` the larger; `keep` says which of the two
// is read later (bit 0 the smaller, bit 1 the larger).
struct CompareExchange {
    uint8_t low = 0;
    uint8_t high = 0;
    uint8_t keep = 3;
};

constexpr std::size_t kMaxWires = 64;
constexpr std::size_t kMaxSteps = 1024;

struct Wires {
    std::array<uint8_t, kMaxWires> at{};
    std::size_t count = 0;
    constexpr void Add(std::size_t wire) { at[count++] = static_cast<uint8_t>(wire); }
};

struct Network {
    std::array<CompareExchange, kMaxSteps> steps{};
    std::size_t count = 0;
    constexpr void Add(uint8_t low, uint8_t high) { steps[count++] = {low, high, 3}; }
};

constexpr Wires EveryOther(const Wires& w, std::size_t first) {
    Wires out;
    for (std::size_t i = first; i < w.count; i += 2)
        out.Add(w.at[i]);
    return out;
}

// Merges two sorted runs of wires; returns the wires in order of the merged run.
constexpr Wires Merge(Network& net, const Wires& a, const Wires& b) {
    if (a.count == 0)
        return b;
    if (b.count == 0)
        return a;
    Wires out;
    if (a.count == 1 && b.count == 1) {
        net.Add(a.at[0], b.at[0]);
        out.Add(a.at[0]);
        out.Add(b.at[0]);
        return out;
    }
    const Wires evens = Merge(net, EveryOther(a, 0), EveryOther(b, 0));
    const Wires odds = Merge(net, EveryOther(a, 1), EveryOther(b, 1));
    // The even run holds as many samples as the odd one or up to two more; interleaved, they
    // are out of order only within neighbouring pairs after the first sample.
    for (std::size_t i = 0; i < evens.count; ++i) {
        out.Add(evens.at[i]);
        if (i < odds.count)
            out.Add(odds.at[i]);
    }
    for (std::size_t i = 1; i + 1 < out.count; i += 2)
        net.Add(out.at[i], out.at[i + 1]);
    return out;
}

constexpr Wires Sort(Network& net, const Wires& w) {
    if (w.count <= 1)
        return w;
    Wires low;
    Wires high;
    for (std::size_t i = 0; i < w.count; ++i)
        (i < w.count / 2 ? low : high).Add(w.at[i]);
    return Merge(net, Sort(net, low), Sort(net, high));
}

constexpr Wires Run(std::size_t first, std::size_t count) {
    Wires w;
    for (std::size_t i = 0; i < count; ++i)
        w.Add(first + i);
    return w;
}

// Which wires are read: a set over the wire numbers.
using WireSet = std::array<bool, kMaxWires>;

// Keeps, from the last step back, only what reaches a wire in `wanted`; returns the wires the
// remaining network reads at its start.
constexpr WireSet Prune(Network& net, WireSet wanted) {
    Network kept;
    std::array<CompareExchange, kMaxSteps> reversed{};
    std::size_t n = 0;
    for (std::size_t i = net.count; i-- > 0;) {
        CompareExchange step = net.steps[i];
        const bool low = wanted[step.low];
        const bool high = wanted[step.high];
        if (!low && !high)
            continue;
        step.keep = static_cast<uint8_t>((low ? 1 : 0) | (high ? 2 : 0));
        wanted[step.low] = true;
        wanted[step.high] = true;
        reversed[n++] = step;
    }
    while (n > 0)
        kept.steps[kept.count++] = reversed[--n];
    net = kept;
    return wanted;
}

// The three networks for windows of radius r, and where each one leaves its results.
//  - column: wires 0..s-1 hold the column top to bottom; rank k ends on columnOrder[k].
//  - pair: wires 0..s-1 hold the ranks of the left column, s..2s-1 those of the right one;
//    rank k of the pair ends on pairOrder[k].
//  - window: wires g * 2s + k hold rank k of pair g (g = 0..r-1, pairs from the left), and
//    r * 2s + k rank k of the rightmost column; the median ends on `median`.
// `pairRanks` and `columnRanks` mark the ranks later stages read (the extremes always, for the
// window's minimum and maximum).
struct Plan {
    std::size_t side = 0;
    Network column, pair, window;
    std::array<uint8_t, kMaxWires> columnOrder{}, pairOrder{};
    uint8_t median = 0;
    WireSet pairRanks{}, columnRanks{};
};

constexpr Plan MakePlan(int radius) {
    Plan plan;
    const auto s = static_cast<std::size_t>(2 * radius + 1);
    plan.side = s;
    const auto r = static_cast<std::size_t>(radius);

    // The two shortest runs are merged first, as in building a Huffman tree: the merges stay
    // balanced, and fewer of their comparators are left after pruning.
    std::array<Wires, 8> runs{};
    std::size_t count = 0;
    for (std::size_t g = 0; g < r; ++g)
        runs[count++] = Run(g * 2 * s, 2 * s);
    runs[count++] = Run(r * 2 * s, s);
    while (count > 1) {
        std::size_t a = 0;
        for (std::size_t i = 1; i < count; ++i)
            if (runs[i].count < runs[a].count)
                a = i;
        std::size_t b = a == 0 ? 1 : 0;
        for (std::size_t i = 0; i < count; ++i)
            if (i != a && runs[i].count < runs[b].count)
                b = i;
        runs[std::min(a, b)] = Merge(plan.window, runs[std::min(a, b)], runs[std::max(a, b)]);
        runs[std::max(a, b)] = runs[--count];
    }
    plan.median = runs[0].at[s * s / 2];
    WireSet wanted{};
    wanted[plan.median] = true;
    const WireSet windowReads = Prune(plan.window, wanted);

    plan.pairRanks[0] = plan.pairRanks[2 * s - 1] = true;
    for (std::size_t g = 0; g < r; ++g)
        for (std::size_t k = 0; k < 2 * s; ++k)
            plan.pairRanks[k] = plan.pairRanks[k] || windowReads[g * 2 * s + k];
    plan.columnRanks[0] = plan.columnRanks[s - 1] = true;
    for (std::size_t k = 0; k < s; ++k)
        plan.columnRanks[k] = plan.columnRanks[k] || windowReads[r * 2 * s + k];

    const Wires pairs = Merge(plan.pair, Run(0, s), Run(s, s));
    wanted = {};
    for (std::size_t k = 0; k < 2 * s; ++k) {
        plan.pairOrder[k] = pairs.at[k];
        wanted[pairs.at[k]] = plan.pairRanks[k];
    }
    const WireSet pairReads = Prune(plan.pair, wanted);
    for (std::size_t k = 0; k < s; ++k)
        plan.columnRanks[k] = plan.columnRanks[k] || pairReads[k] || pairReads[s + k];

    const Wires column = Sort(plan.column, Run(0, s));
    wanted = {};
    for (std::size_t k = 0; k < s; ++k) {
        plan.columnOrder[k] = column.at[k];
        wanted[column.at[k]] = plan.columnRanks[k];
    }
    Prune(plan.column, wanted);
    return plan;
}

}  // namespace qdm::median
