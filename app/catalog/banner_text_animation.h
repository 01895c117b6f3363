#pragma once

#include <chrono>

// The entrance of a banner's text blocks: one shared 0-to-1 run of `duration`, in which each block
// fades and rises over a `blockSpan` share, the blocks evenly staggered.
struct BannerTextAnimationSpec {
    std::chrono::milliseconds duration{700};
    double slideOffset = 0.22; // how far a block rises, as a share of its own height
    double blockSpan = 0.85;   // the share of the run one block takes

    // Timings for count blocks (count limited to 1..8).
    static BannerTextAnimationSpec forBlockCount(int count);

    // Where the block at index (from 0) among count begins and ends within the 0-to-1 run.
    double intervalStart(int index, int count) const;
    double intervalEnd(int index, int count) const;

    bool operator==(const BannerTextAnimationSpec &) const = default;
};
