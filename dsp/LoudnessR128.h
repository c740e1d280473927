#pragma once

#include "dsp/LoudnessHistogram.h"
#include "dsp/LoudnessR128Feed.h"

#include <array>
#include <cstdint>

// The message-thread half of the standard loudness measurement of one source:
// takes the 100 ms sub-blocks its LoudnessR128Feed finished and keeps
//
// - momentary loudness: the last 400 ms (4 sub-blocks),
// - short-term loudness: the last 3 s (30 sub-blocks),
// - integrated loudness since the last reset: 400 ms blocks every 100 ms
//   (75 % overlap), gated at -70 LUFS and then 10 LU below the mean of what
//   passed,
// - loudness range since the last reset: the spread from the 10th to the 95th
//   percentile of the short-term values taken every 100 ms, gated at -70 LUFS
//   and 20 LU below their mean,
// - the largest true peak since the last reset.
//
// Blocks and short-term values go into histograms, so memory stays fixed
// however long the measurement runs. The windows start as silence at a reset:
// momentary and short-term loudness ramp up over their first 400 ms and 3 s,
// while integrated loudness and range count only whole windows.
//
// Message thread only (one consumer per feed). Allocates only in its
// constructor.
class LoudnessR128
{
public:
    static constexpr double floorLufs = -100.0; // read-outs of silence or of nothing yet
    static constexpr double floorDbtp = -140.0;
    static constexpr int momentarySubBlocks = 4;
    static constexpr int shortTermSubBlocks = 30;

    LoudnessR128();

    // Takes every sub-block the feed has finished and the feed's true peak.
    // Cheap when nothing is new; call it on every tick of the message thread,
    // also while nothing is shown, or the feed's ring fills and drops.
    void update (LoudnessR128Feed& feed);

    // Starts a new measurement now: the read-outs go to their floors at once,
    // and the feed leaves out everything before its next block.
    void reset (LoudnessR128Feed& feed);

    double momentaryLufs() const { return lufsOf (momentaryPower); }
    double shortTermLufs() const { return lufsOf (shortTermPower); }
    double integratedLufs() const { return lufsOf (integratedPower); }
    double loudnessRangeLu() const { return range; }
    double truePeakMaxDb() const;

    // Sub-blocks taken since the last reset, and those the feed's ring
    // dropped since it was made because nobody took them in time (as of the
    // last update).
    int64_t subBlocksMeasured() const { return measured; }
    uint64_t droppedSubBlocks() const { return dropped; }

private:
    static double lufsOf (double power);
    void take (const LoudnessSubBlock& block);
    void clear();
    static bool isNewer (uint32_t generation, uint32_t than) { return (int32_t) (generation - than) > 0; }

    uint32_t generation = 0;
    std::array<double, shortTermSubBlocks> recent {}; // sub-block powers, a circle
    int newest = 0;
    int64_t measured = 0;
    LoudnessHistogram blocks;     // 400 ms gating blocks
    LoudnessHistogram shortTerms; // 3 s values for the range
    bool histogramsChanged = false;

    double momentaryPower = 0.0;
    double shortTermPower = 0.0;
    double integratedPower = 0.0;
    double range = 0.0;
    float truePeak = 0.0f;
    uint64_t dropped = 0;
};
