// The median networks checked on every input that matters. A network of minima and maxima
// commutes with every monotone map of the values, so it finds the right rank for all inputs
// when it does for all inputs of zeros and ones. Sorted columns of zeros and ones differ only
// in how many ones they hold, which leaves few enough windows to try them all.
#include "processing/median_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>

namespace qdm::median {
namespace {

constexpr int kPoison = 7;  // neither 0 nor 1: shows where a result nobody computed was read

// Runs a network the way the filter does: a step writes only the results it keeps; the other
// wire gets poison, so a later read of it shows.
void Pass(const Network& net, std::array<int, kMaxWires>& w) {
    for (std::size_t i = 0; i < net.count; ++i) {
        const CompareExchange& step = net.steps[i];
        const int low = std::min(w[step.low], w[step.high]);
        const int high = std::max(w[step.low], w[step.high]);
        w[step.low] = (step.keep & 1) != 0 ? low : kPoison;
        w[step.high] = (step.keep & 2) != 0 ? high : kPoison;
    }
}

std::array<int, kMaxWires> Poisoned() {
    std::array<int, kMaxWires> w;
    w.fill(kPoison);
    return w;
}

class MedianNetworkTest : public ::testing::TestWithParam<int> {};

// Every column of zeros and ones: each rank a later stage reads comes out sorted.
TEST_P(MedianNetworkTest, ColumnNetworkSortsTheRanksReadLater) {
    const Plan plan = MakePlan(GetParam());
    const std::size_t s = plan.side;
    for (unsigned bits = 0; bits < (1u << s); ++bits) {
        std::array<int, kMaxWires> w = Poisoned();
        std::size_t ones = 0;
        for (std::size_t k = 0; k < s; ++k) {
            w[k] = (bits >> k) & 1;
            ones += static_cast<std::size_t>(w[k]);
        }
        Pass(plan.column, w);
        for (std::size_t k = 0; k < s; ++k) {
            if (plan.columnRanks[k]) {
                ASSERT_EQ(w[plan.columnOrder[k]], k >= s - ones ? 1 : 0)
                    << "rank " << k << " of column " << bits;
            }
        }
    }
}

// Every window of sorted columns: the pairs merged as the filter merges them, then the window
// network, give the median of the whole window.
TEST_P(MedianNetworkTest, WindowOfSortedColumnsGivesItsMedian) {
    const Plan plan = MakePlan(GetParam());
    const std::size_t s = plan.side;
    const auto r = static_cast<std::size_t>(GetParam());
    std::array<std::size_t, 7> ones{};  // ones in each column, the bottom ones
    std::size_t windows = 1;
    for (std::size_t c = 0; c < s; ++c)
        windows *= s + 1;
    for (std::size_t index = 0; index < windows; ++index) {
        std::size_t rest = index;
        std::size_t total = 0;
        for (std::size_t c = 0; c < s; ++c) {
            ones[c] = rest % (s + 1);
            rest /= s + 1;
            total += ones[c];
        }
        // Rank k of column c, as the column stage leaves it (poison where nobody reads it).
        const auto rank = [&](std::size_t c, std::size_t k) {
            return plan.columnRanks[k] ? (k >= s - ones[c] ? 1 : 0) : kPoison;
        };
        std::array<int, kMaxWires> window = Poisoned();
        for (std::size_t g = 0; g < r; ++g) {
            std::array<int, kMaxWires> pair = Poisoned();
            for (std::size_t k = 0; k < s; ++k) {
                pair[k] = rank(2 * g, k);
                pair[s + k] = rank(2 * g + 1, k);
            }
            Pass(plan.pair, pair);
            for (std::size_t k = 0; k < 2 * s; ++k) {
                if (!plan.pairRanks[k])
                    continue;
                const std::size_t pairOnes = ones[2 * g] + ones[2 * g + 1];
                ASSERT_EQ(pair[plan.pairOrder[k]], k >= 2 * s - pairOnes ? 1 : 0)
                    << "rank " << k << " of pair " << g << " in window " << index;
                window[g * 2 * s + k] = pair[plan.pairOrder[k]];
            }
        }
        for (std::size_t k = 0; k < s; ++k)
            window[r * 2 * s + k] = rank(s - 1, k);
        Pass(plan.window, window);
        ASSERT_EQ(window[plan.median], total > s * s / 2 ? 1 : 0) << "window " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Radius, MedianNetworkTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace qdm::median
