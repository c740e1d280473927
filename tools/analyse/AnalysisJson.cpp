#include "AnalysisJson.h"

#include "dsp/HiResSpectrum.h"

namespace
{
// One source's values, in the snapshot's own pairs.
struct Source
{
    const std::array<float, AnalysisSnapshot::spectrumSize>& spectrum;
    float lufs, rms, peak;
    bool active;
    float corr, corrLo, side, sideLo, bal, tp, hitLo, hitHi;
    int clip;
    const std::array<float, AnalysisSnapshot::maxBandPeaks>& bandPeak;
    const StandardLoudness& standard;
    const std::array<float, AnalysisSnapshot::spectrumSize>& hires;
    const std::array<float, AnalysisSnapshot::spectrumSize>& average;
    double averageSeconds;
};

Source reference (const AnalysisSnapshot& a)
{
    return { a.refSpectrum, a.refLufs, a.refRms, a.refPeak, a.refActive, a.refCorr, a.refCorrLo, a.refSide, a.refSideLo,
             a.refBal, a.refTp, a.refHitLo, a.refHitHi, a.refClip, a.refBandPeak, a.refStandard,
             a.refHiRes, a.refAverage, a.refAverageSeconds };
}

Source project (const AnalysisSnapshot& a)
{
    return { a.projSpectrum, a.projLufs, a.projRms, a.projPeak, a.projActive, a.projCorr, a.projCorrLo, a.projSide, a.projSideLo,
             a.projBal, a.projTp, a.projHitLo, a.projHitHi, a.projClip, a.projBandPeak, a.projStandard,
             a.projHiRes, a.projAverage, a.projAverageSeconds };
}

// Two decimals are finer than any meter here reads.
juce::var rounded (float value)
{
    return std::round ((double) value * 100.0) / 100.0;
}

juce::Array<juce::var> roundedList (const std::array<float, AnalysisSnapshot::spectrumSize>& values)
{
    juce::Array<juce::var> list;
    for (float v : values)
        list.add (rounded (v));
    return list;
}

juce::var sourceToJson (const Source& s, int bandCount, bool detail)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("active", s.active);
    o->setProperty ("momentary", rounded (s.standard.momentary));
    o->setProperty ("shortTerm", rounded (s.standard.shortTerm));
    o->setProperty ("integrated", rounded (s.standard.integrated));
    o->setProperty ("lra", rounded (s.standard.range));
    o->setProperty ("tpMax", rounded (s.standard.truePeakMax));
    o->setProperty ("lufs", rounded (s.lufs));
    o->setProperty ("rms", rounded (s.rms));
    o->setProperty ("peak", rounded (s.peak));
    o->setProperty ("tp", rounded (s.tp));
    o->setProperty ("corr", rounded (s.corr));
    o->setProperty ("corrLo", rounded (s.corrLo));
    o->setProperty ("side", rounded (s.side));
    o->setProperty ("sideLo", rounded (s.sideLo));
    o->setProperty ("bal", rounded (s.bal));
    o->setProperty ("hitLo", rounded (s.hitLo));
    o->setProperty ("hitHi", rounded (s.hitHi));
    o->setProperty ("clip", s.clip);
    juce::Array<juce::var> bands;
    for (int i = 0; i < bandCount; ++i)
        bands.add (rounded (s.bandPeak[(size_t) i]));
    o->setProperty ("spectrum", roundedList (s.spectrum));
    o->setProperty ("bandPeak", bands);
    if (detail)
    {
        juce::Array<juce::var> hz;
        for (int i = 0; i < AnalysisSnapshot::spectrumSize; ++i)
            hz.add (std::round (HiResSpectrum::bandCentreHz (i) * 100.0) / 100.0);
        o->setProperty ("hiresHz", hz);
        o->setProperty ("hires", roundedList (s.hires));
        o->setProperty ("ltas", roundedList (s.average));
        o->setProperty ("ltasSeconds", std::round (s.averageSeconds * 100.0) / 100.0);
    }
    return o;
}

juce::String cell (float value, float floor, const char* unit)
{
    return value <= floor ? juce::String ("-inf ") + unit : juce::String (value, 1) + " " + unit;
}
} // namespace

juce::var analysisToJson (const AnalysisSnapshot& snapshot)
{
    const int bands = juce::jlimit (1, AnalysisSnapshot::maxBandPeaks, snapshot.bandCount);
    auto* o = new juce::DynamicObject();
    o->setProperty ("project", sourceToJson (project (snapshot), bands, snapshot.hasHiRes));
    o->setProperty ("reference", sourceToJson (reference (snapshot), bands, snapshot.hasHiRes));
    return o;
}

juce::String analysisToTable (const AnalysisSnapshot& snapshot)
{
    const auto r = reference (snapshot), p = project (snapshot);
    struct Row
    {
        const char* name;
        float ref, proj, floor;
        const char* unit;
    };
    const Row rows[] = {
        { "Integrated", r.standard.integrated, p.standard.integrated, -100.0f, "LUFS" },
        { "Short-term (last 3 s)", r.standard.shortTerm, p.standard.shortTerm, -100.0f, "LUFS" },
        { "Momentary (last 0.4 s)", r.standard.momentary, p.standard.momentary, -100.0f, "LUFS" },
        { "Loudness range", r.standard.range, p.standard.range, -1.0f, "LU" },
        { "True peak max", r.standard.truePeakMax, p.standard.truePeakMax, -140.0f, "dBTP" },
        { "RMS (last 0.3 s)", r.rms, p.rms, -100.0f, "dB" },
        { "Correlation", r.corr, p.corr, -2.0f, "" },
        { "Side to mid", r.side, p.side, -100.0f, "dB" },
        { "Balance (L-R)", r.bal, p.bal, -100.0f, "dB" },
    };
    juce::String text;
    text << juce::String ("").paddedRight (' ', 24) << juce::String ("Reference").paddedLeft (' ', 14)
         << juce::String ("Project").paddedLeft (' ', 14) << juce::String ("Ref - Proj").paddedLeft (' ', 14) << "\n";
    for (const auto& row : rows)
    {
        const bool both = row.ref > row.floor && row.proj > row.floor;
        text << juce::String (row.name).paddedRight (' ', 24) << cell (row.ref, row.floor, row.unit).paddedLeft (' ', 14)
             << cell (row.proj, row.floor, row.unit).paddedLeft (' ', 14)
             << (both ? juce::String (row.ref - row.proj, 1) : juce::String()).paddedLeft (' ', 14) << "\n";
    }
    text << juce::String ("Clip events").paddedRight (' ', 24) << juce::String (r.clip).paddedLeft (' ', 14)
         << juce::String (p.clip).paddedLeft (' ', 14) << "\n";
    return text;
}
