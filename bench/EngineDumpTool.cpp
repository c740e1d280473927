// Runs the engine through a fixed session and writes every output sample and
// every analysis read-out to a file, so that two builds can be compared bit
// for bit (cmp): the evidence that a rework of the engine left what it
// computes unchanged.
//
//   calyra-engine-dump <out file> [blocks]

#include "BenchSessions.h"
#include "plugin/BrevantProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr double rate = 48000.0;

// Twenty seconds of noise, loud a third of the time.
BrevantProcessor::ClipPtr burstClip()
{
    return noiseClip (rate, 20, [] (int i) { return ((i / 9000) % 3 == 0) ? 1.6f : 0.2f; });
}

void write (std::FILE* out, const void* data, size_t bytes)
{
    if (std::fwrite (data, 1, bytes, out) != bytes)
    {
        std::perror ("calyra-engine-dump");
        std::exit (1);
    }
}

void writeSnapshot (std::FILE* out, const AnalysisSnapshot& s)
{
    write (out, s.refSpectrum.data(), sizeof (float) * s.refSpectrum.size());
    write (out, s.projSpectrum.data(), sizeof (float) * s.projSpectrum.size());
    const float values[] = { s.refLufs, s.refRms, s.refPeak, s.projLufs, s.projRms, s.projPeak, s.refCorr, s.projCorr, s.refCorrLo,
                             s.projCorrLo, s.refSide, s.projSide, s.refSideLo, s.projSideLo, s.refBal, s.projBal, s.refTp, s.projTp,
                             s.refHitLo, s.projHitLo, s.refHitHi, s.projHitHi, s.refStandard.momentary, s.refStandard.shortTerm,
                             s.refStandard.integrated, s.refStandard.range, s.refStandard.truePeakMax, s.projStandard.momentary,
                             s.projStandard.shortTerm, s.projStandard.integrated, s.projStandard.range, s.projStandard.truePeakMax };
    write (out, values, sizeof values);
    const int counts[] = { s.refClip, s.projClip, s.bandCount, s.refActive ? 1 : 0, s.projActive ? 1 : 0 };
    write (out, counts, sizeof counts);
    write (out, s.refBandPeak.data(), sizeof (float) * s.refBandPeak.size());
    write (out, s.projBandPeak.data(), sizeof (float) * s.projBandPeak.size());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: calyra-engine-dump <out file> [blocks]\n");
        return 2;
    }
    const int blocks = argc > 2 ? std::max (1, std::atoi (argv[2])) : 2000;
    const juce::ScopedJuceInitialiser_GUI juce;
    std::FILE* out = std::fopen (argv[1], "wb");
    if (out == nullptr)
    {
        std::perror (argv[1]);
        return 1;
    }

    BrevantProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);
    processor.setAnalyzer (true);
    processor.setMonitor (true);
    processor.setReferenceClip (burstClip());
    processor.play (0.0, 0.0, 0.0, true, 1.0f);
    processor.setBands ({ 120.0, 500.0, 2000.0, 8000.0 });
    processor.setSoloSteepness (96);
    processor.setSoloCharacter (1);
    processor.setTilt (3.0f);
    processor.setLevelMatchGains (0.8f, 0.9f, true, false);
    setEveryCorrectiveStage (processor);

    // Odd block sizes, the solo band, character and splits changing on the
    // way (fades and take-overs), the monitor switching, analysis pausing.
    const int sizes[] = { 512, 37, 256, 1, 500, 129 };
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    AnalysisSnapshot snapshot;
    for (int b = 0; b < blocks; ++b)
    {
        switch (b % 400)
        {
            case 0: processor.setSolo ({ 1, 2 }); break;
            case 50: processor.setSolo ({ 4 }); break;
            case 100: processor.setSoloCharacter (2); break;
            case 150: processor.setSolo ({}); break;
            case 200: processor.setBands ({ 300.0, 3000.0 }); processor.setSolo ({ 0 }); break;
            case 250: processor.setMonitor (false); break;
            case 260: processor.setAnalyzer (false); break;
            case 270: processor.setAnalyzer (true); break;
            case 300: processor.setSoloCharacter (0); processor.setMonitor (true); break;
            case 350: processor.setBands ({ 120.0, 500.0, 2000.0, 8000.0 }); processor.setSoloCharacter (1); processor.setSolo ({ 1, 2 }); break;
            default: break;
        }
        const int n = sizes[b % 6];
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, (random.nextFloat() - 0.5f) * ((b / 20) % 2 == 0 ? 1.2f : 0.1f));
        processor.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            write (out, buffer.getReadPointer (c), sizeof (float) * (size_t) n);
        if (b % 10 == 9 && processor.getAnalysis (snapshot))
            writeSnapshot (out, snapshot);
    }
    std::fclose (out);
    return 0;
}
