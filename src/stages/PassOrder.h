#pragma once
// Which axis the bilateral stage filters first in the pass of an iteration.
// The order is a pure function of a seed and the iteration number, so that a
// sigma change recomputes an iteration in the order it had, and a replayed
// look gives every iteration the order it had when the look was made,
// whatever ran before in the process.
#include <cstdint>

#include "kernels/Axis.h"

namespace Quorvant {

class PassOrder {
public:
    // With this seed iteration 0 filters the rows first.
    static constexpr std::uint64_t kDefaultSeed = 1;

    explicit PassOrder(std::uint64_t seed = kDefaultSeed) : seed_(seed) {}

    void SetSeed(std::uint64_t seed) { seed_ = seed; }
    std::uint64_t Seed() const { return seed_; }

    // The pseudo-random draw for an iteration (SplitMix64 of seed ^ iteration).
    std::uint64_t Draw(std::uint32_t iteration) const
    {
        std::uint64_t z = (seed_ ^ iteration) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // The axis of the first pass: the columns (vertical) for an even draw,
    // the rows (horizontal) for an odd one; the second pass takes the other.
    Axis FirstDirection(std::uint32_t iteration) const
    {
        return Draw(iteration) % 2 == 0 ? Axis::Vertical : Axis::Horizontal;
    }

private:
    std::uint64_t seed_;
};

} // namespace Quorvant
