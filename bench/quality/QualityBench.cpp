// The quality bench: how well a trained model holds on playing it was not trained on.
//
// For every reference chain and every ordered pair (A, B) of different performances, the chain
// applied to A is the reference and B is the player's recording. The model is trained on them,
// then A's own DI is played through it on the real render path and compared with the chain
// applied to A (held out), B through it with the same reference (in sample), and A's dry DI
// with the reference (no model at all). Prints a table and summary lines, writes JSON and a PNG.

#include "analysis/band_sources.h"
#include "analysis/fft.h"
#include "analysis/match_figure.h"
#include "analysis/model_fit.h"
#include "analysis/pitch.h"
#include "analysis/register_proxy.h"
#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "bench/quality/Band.h"
#include "bench/quality/Bands.h"
#include "bench/quality/Chains.h"
#include "bench/quality/Performances.h"
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "tools/match/MatchPlot.h"
#include "tools/match/PlotStyle.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace
{
// Parallel to allFits: parse maps a name's position here to the fit at the same position there.
// Elsewhere fitName[(int) fit] is used, so each position must equal the FitMode's own numeric
// value.
const char* const fitName[] = { "classic", "refined", "tone" };
const FitMode allFits[] = { FitMode::classic, FitMode::refined, FitMode::tone };

// The values double as indexes into className and classKey and as the loop counter c = 0..2 in the
// plot and the summaries, so the three must keep this order.
enum class PairClass { same, mixed, apart };
const char* const className[] = { "same part", "mixed", "notes apart" };
const char* const classKey[] = { "same", "mixed", "apart" };

// Filled by parse, read by main, replot and runBand. An empty set in chains, performances or
// classes means no filter at all.
struct Options
{
    std::set<std::string> chains, performances, classes;
    // By default every fit, in allFits order, which is also the sorted order that parse produces
    // for --fits.
    std::vector<FitMode> fits { std::begin (allFits), std::end (allFits) };
    // Only --seconds is clamped to 10..120; --quick writes 12 directly. Whichever of the two comes
    // later on the command line wins.
    double seconds = 20.0;
    // Each job is one worker thread with its own processor, pulling trainings from a shared
    // counter.
    int jobs = 2;
    juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile ("quality");
    std::string soundfont = defaultSoundfont();
    bool list = false;
    // When set, main writes proxies.json after building the references and returns before any
    // training.
    bool proxies = false;   // only say, for every pair, whether the tone fit moves the recording
    juce::File audio;   // where to write the DIs and the references, when given
    // When not empty, main hands over to replot before any performance is made.
    juce::StringArray replot;   // earlier quality.json files to draw together instead of training
    bool band = false;          // the band cases instead of the pairs
    // Lets --band fall back to the tone fit alone only when the user named no fits.
    bool fitsGiven = false;
    juce::File baseline;        // an earlier band.json to hold the band cases against
};

// Printed by --help, and after the error message when parse fails.
const char* usage =
    "Usage: quorvana-quality [options]\n"
    "\n"
    "Trains the match model for every reference chain and ordered pair of performances (the chain on\n"
    "performance A as the reference, performance B as the recording), plays A's DI through the model\n"
    "and compares it with the chain on A: third- and sixth-octave bands 100 Hz - 10 kHz, mean removed,\n"
    "over all bands and over the bands above the reference's lowest fundamental.\n"
    "\n"
    "  --chains A,B,...        only these chains (default: all; --list names them)\n"
    "  --performances A,B,...  only these performances\n"
    "  --classes C,...         only pairs of these classes: same, mixed, apart\n"
    "  --fits F,...            classic, refined, tone (default: all three)\n"
    "  --seconds S             length of the performances (default 20; the short one stays 10 s)\n"
    "  --quick                 12 s performances, for a first look\n"
    "  --jobs N                trainings run side by side, one thread each (default 2)\n"
    "  --out DIR               where quality.json and quality.png go (default ./quality)\n"
    "  --soundfont FILE        the General MIDI soundfont of the sampled performances\n"
    "  --list                  name the chains and the performances and stop\n"
    "  --proxies               write proxies.json: for every pair, how far the tone fit moves the recording\n"
    "  --write-audio DIR       also write every DI and reference as a WAV file, to listen to\n"
    "  --replot A.json,B.json  draw the results of earlier runs (say, one per fit) in one plot, out/quality.png\n"
    "  --band                  references inside a band instead: each reference with the next performance\n"
    "                          as the recording, alone, under bass and drums, with drums only, and in\n"
    "                          stereo; the truth stays the chain on the guitar alone (fit: tone unless\n"
    "                          --fits says); writes band.json\n"
    "  --baseline FILE         with --band: an earlier band.json to compare every case with\n"
    "  --guitar-share          the fit takes only the guitar's share of a band reference (off by default)\n";

// Splits on commas, trims each token and drops empty ones. Because the result is a set, duplicates
// collapse and the order is lost: " a, b,,a" gives {a, b}.
std::set<std::string> splitList (const juce::String& text)
{
    std::set<std::string> names;
    for (const auto& part : juce::StringArray::fromTokens (text, ",", ""))
        if (part.trim().isNotEmpty())
            names.insert (part.trim().toStdString());
    return names;
}

// Global rather than in Options because runTask reads it and is given no Options. It is set only
// while parsing, before any worker thread starts.
bool guitarShareFit = false;   // --guitar-share: the fit takes only the guitar's share of a band

// Valueless flags are handled first. Every other argument, known or not, then takes the next one
// as its value, so an unknown option given last reports "needs a value" rather than "unknown
// option". A later repeat of an option overrides an earlier one. Returns false with the message in
// error; main then exits with 2.
bool parse (int argc, char** argv, Options& o, std::string& error)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--quick")
        {
            o.seconds = 12.0;
            continue;
        }
        if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            // Ends the process here, so options given after --help are never looked at.
            std::exit (0);
        }
        if (arg == "--proxies")
        {
            o.proxies = true;
            continue;
        }
        if (arg == "--list")
        {
            o.list = true;
            continue;
        }
        if (arg == "--band")
        {
            o.band = true;
            continue;
        }
        if (arg == "--guitar-share")
        {
            guitarShareFit = true;
            continue;
        }
        if (i + 1 >= argc)
        {
            error = arg.toStdString() + " needs a value";
            return false;
        }
        // Pre-increment: the value is consumed, and the loop's ++i then moves past it.
        const juce::String value (argv[++i]);
        if (arg == "--chains")
            o.chains = splitList (value);
        else if (arg == "--performances")
            o.performances = splitList (value);
        else if (arg == "--classes")
            o.classes = splitList (value);
        else if (arg == "--baseline")
            o.baseline = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--fits")
        {
            // The first --fits replaces the default list rather than adding to it; a second --fits
            // replaces it again.
            o.fitsGiven = true;
            o.fits.clear();
            for (const auto& name : splitList (value))
            {
                // Looks the name up by its position in fitName; a miss means a name other than the
                // three known ones.
                const auto f = std::find_if (std::begin (fitName), std::end (fitName), [&] (const char* n) { return name == n; });
                if (f == std::end (fitName))
                {
                    error = "unknown fit " + name;
                    return false;
                }
                // The same position in allFits gives the FitMode, relying on the two arrays
                // staying parallel.
                o.fits.push_back (allFits[f - std::begin (fitName)]);
            }
            // Sorted into enum order. The rest of the bench relies on this: fits.front() picks one
            // task per pair for the dry figures, and fits.back() is the default fit in runBand.
            // splitList has already removed duplicates.
            std::sort (o.fits.begin(), o.fits.end());
        }
        else if (arg == "--seconds")
            o.seconds = std::clamp (value.getDoubleValue(), 10.0, 120.0);
        else if (arg == "--jobs")
            o.jobs = std::clamp (value.getIntValue(), 1, 16);
        else if (arg == "--out")
            o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--replot")
            o.replot.addTokens (value, ",", "");
        else if (arg == "--write-audio")
            o.audio = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--soundfont")
            o.soundfont = value.toStdString();
        else
        {
            error = "unknown option " + arg.toStdString();
            return false;
        }
    }
    return true;
}

// Long-term power spectrum as the training and the tool measure it: 8192 samples in from both ends.
bool writeWav (const juce::File& file, const std::vector<float>& x)
{
    // Writes 44.1 kHz mono 24-bit. The old file is deleted first, because a JUCE FileOutputStream
    // on an existing file writes after its current end.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // Once createWriterFor succeeds, the writer owns the stream. Releasing it here avoids a second
    // delete; on failure the unique_ptr still frees it.
    stream.release();
    const float* channels[] = { x.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) x.size());
}

// Passes 8192 and length - 8192 as the bounds, so the first and last 8192 samples stay out of the
// average. Signals must therefore be longer than 16384 samples (about 0.37 s at 44.1 kHz). The
// result has spectrumSize bins and is what compare takes as its inputs.
std::vector<float> longTermSpectrum (const float* x, int length)
{
    SpectrumWork work;
    std::vector<float> power (spectrumSize);
    averagePowerSpectrum (work, x, 1.0f, 8192, length - 8192, power.data(), nullptr);
    return power;
}

// A signal against a reference in both band sets, over all bands and above the reference's
// lowest fundamental.
struct Comparison
{
    // third and sixth cover all bands of the set; the Above figures only the bands above the
    // reference's lowest fundamental.
    BandFigure third, thirdAbove, sixth, sixthAbove;
    // Kept per band so the plot can take medians band by band, and the JSON can store them for
    // replot.
    std::vector<double> thirdDeviations;
    // Kept so runBand can score the same output again over a mask of bands, through maskedFigure.
    std::vector<double> thirdOutput;   // the output's third-octave levels, dB
};

Comparison compare (const std::vector<float>& output, const std::vector<float>& reference, double lowestHz)
{
    // Both arguments are long-term power spectra from longTermSpectrum, not audio. Levels are
    // taken once per band set and reused for the all-bands and above-lowest-note figures.
    Comparison c;
    const auto o3 = bandLevels (thirdOctaves(), output.data()), r3 = bandLevels (thirdOctaves(), reference.data());
    const auto o6 = bandLevels (sixthOctaves(), output.data()), r6 = bandLevels (sixthOctaves(), reference.data());
    c.thirdDeviations = bandDeviations (thirdOctaves(), o3, r3);
    c.thirdOutput = o3;
    c.third = figureOf (thirdOctaves(), c.thirdDeviations);
    c.thirdAbove = figureOf (thirdOctaves(), bandDeviations (thirdOctaves(), o3, r3, lowestHz), lowestHz);
    c.sixth = figureOf (sixthOctaves(), bandDeviations (sixthOctaves(), o6, r6));
    c.sixthAbove = figureOf (sixthOctaves(), bandDeviations (sixthOctaves(), o6, r6, lowestHz), lowestHz);
    return c;
}

// chain indexes referenceChains(); reference and recording index the performances vector as it
// stands after filtering. kind is worked out once from those two performances.
struct Task
{
    int chain, reference, recording;
    FitMode fit;
    PairClass kind;
};

// When trained is false, everything else keeps its default, except trainingSeconds, which is
// always timed.
struct Result
{
    bool trained = false;
    Comparison heldOut, inSample;
    MatchFigure trainingFigure;   // the model's own figure at the preset, in sample
    MatchFigure newPlayingFigure; // its estimate on new playing, at the preset
    bool hasNewPlaying = false;
    double trainingSeconds = 0.0;
};

// Same part wins before any register test. Otherwise a 1 % margin decides: with a spanning 80–330
// Hz and b starting at 330 Hz, 330 < 326.7 fails, so the pair is mixed; had a stopped at 320 Hz,
// it would be apart.
PairClass classify (const Performance& a, const Performance& b)
{
    if (a.part == b.part)
        return PairClass::same;
    // Registers that do not overlap at all are apart; overlapping ones are mixed.
    const bool apart = a.highestHz < b.lowestHz * 0.99 || b.highestHz < a.lowestHz * 0.99;
    return apart ? PairClass::apart : PairClass::mixed;
}

// One worker's processor: trains on the reference and the recording, renders both DIs.
Result runTask (NewProjectAudioProcessor& processor, const Task& t, const ReferenceChain& chain, const std::vector<float>& reference,
                const std::vector<float>& referencePower, const Performance& a, const Performance& b)
{
    // A worker reuses one processor for many tasks, so every model setting this task depends on is
    // set here again. The order is: load the reference as the track, set the region, set the
    // category, load the recording, train, read the figures, then render.
    Result r;
    auto& model = processor.model;
    model.cancelTraining = false;
    // A failed load returns a Result with trained false and no timing.
    if (! model.loadTrack (reference.data(), (uint32_t) reference.size(), "reference"))
        return r;
    // The region spans the whole reference track, from 0 to its length.
    model.setRegion (0, model.trackLength.load());
    model.distortionCategory = chain.category;
    model.loadRecording (b.di.data(), (int) b.di.size());
    MatchMap map, newPlaying;
    TrainingOptions options;
    // One thread per training: the parallelism comes from the jobs running side by side, not from
    // inside a training.
    options.threads = 1;
    options.fit = t.fit;
    // The training fills these maps; matchFigureAt reads them below at the published design.
    options.matchMap = &map;
    options.newPlayingMap = &newPlaying;
    options.guitarShare = guitarShareFit;
    // Only the two drive rows the preset lies between: the rendering at the preset plays no other cell.
    float presetDrive, presetFrequency;
    categoryPreset (chain.category, presetDrive, presetFrequency);
    options.firstRow = 0;
    // Picks the last row m in 1..driveRows-2 whose cellDrive is at or below the preset drive;
    // firstRow stays 0 if there is none. The loop stops one short of the last row, so lastRow =
    // firstRow + 1 never goes past driveRows - 1.
    for (int m = 1; m < vq::driveRows - 1; ++m)
        if (cellDrive (m) <= presetDrive)
            options.firstRow = m;
    options.lastRow = options.firstRow + 1;
    // Only the training is timed, not the loading or the two renders.
    const auto started = std::chrono::steady_clock::now();
    r.trained = runTrainingJob (model, options) == TrainingOutcome::trained;
    r.trainingSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    // The notices this training produced are taken off the model; the bench does not use them.
    model.notices.take();
    if (! r.trained)
        return r;
    const auto design = model.getPublishedDesign();
    // The in-sample figure read at the drive gain and pre-high-pass frequency the training
    // published, which is where the model will render.
    r.trainingFigure = matchFigureAt (map, design.driveGain, design.preHighPass.frequency);
    r.hasNewPlaying = newPlaying.ready;
    if (r.hasNewPlaying)
        r.newPlayingFigure = matchFigureAt (newPlaying, design.driveGain, design.preHighPass.frequency);

    // Switched on before rendering so both DIs go through the trained model and not around it.
    model.modelEnabled = 1;
    auto render = [&] (const std::vector<float>& di)
    {
        // Prepared again before each render, so the held-out and in-sample renders start from the
        // same device setup: 44.1 kHz, 512-sample blocks.
        prepareForDevice (processor, 44100.0, 512);
        // The length is cut to whole 512-sample blocks. A 20 s DI of 882000 samples renders 1722
        // blocks, which is 881664 samples, and drops the last 336.
        const auto out = renderMono (processor, di.data(), (int) di.size() / 512 * 512, 512);
        return longTermSpectrum (out.data(), (int) out.size());
    };
    // Both renders are held against the same reference spectrum and A's lowest note, so held out
    // and in sample share one yardstick.
    r.heldOut = compare (render (a.di), referencePower, a.lowestHz);
    r.inSample = compare (render (b.di), referencePower, a.lowestHz);
    return r;
}

// Takes its vector by value, so sorting leaves the caller's data in order. An empty vector gives
// 0; an even count averages the middle two, so {3, 1, 2, 4} gives 2.5.
double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double largest (const std::vector<double>& v)
{
    // An empty vector gives 0, so a group with no trained pairs prints zeros rather than failing.
    return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end());
}

juce::var number (double v, double step = 0.01)
{
    // Rounds to the nearest multiple of step for the JSON: 1.236 becomes 1.24, and with step 0.1,
    // 1234.56 Hz becomes 1234.6.
    return std::round (v / step) * step;
}

juce::var figureVar (const BandFigure& f)
{
    // The raw new is owned by the returned var, which reference-counts DynamicObjects.
    auto* o = new juce::DynamicObject();
    o->setProperty ("worstDb", number (f.worstDb));
    o->setProperty ("rmsDb", number (f.rmsDb));
    o->setProperty ("worstHz", number (f.worstHz, 0.1));
    o->setProperty ("bands", f.bands);
    return o;
}

juce::var comparisonVar (const Comparison& c, bool withBands)
{
    // Key names must match what replot reads back: third, thirdAboveLowestNote, sixth and
    // sixthAboveLowestNote.
    auto* o = new juce::DynamicObject();
    o->setProperty ("third", figureVar (c.third));
    o->setProperty ("thirdAboveLowestNote", figureVar (c.thirdAbove));
    o->setProperty ("sixth", figureVar (c.sixth));
    o->setProperty ("sixthAboveLowestNote", figureVar (c.sixthAbove));
    // Per-band deviations go only into the held-out and dry entries, which the plot and replot
    // use; in-sample entries leave them out.
    if (withBands)
    {
        juce::Array<juce::var> bands;
        for (double d : c.thirdDeviations)
            bands.add (number (d));
        o->setProperty ("thirdDeviationsDb", bands);
    }
    return o;
}

std::string pair (const BandFigure& f)
{
    // Formats worst/RMS, for example 12.34 and 3.21 as " 12.3/ 3.2". The width keeps the table
    // columns aligned for values under 1000 dB.
    char s[32];
    std::snprintf (s, sizeof (s), "%5.1f/%4.1f", f.worstDb, f.rmsDb);
    return s;
}

// Which figure of a comparison a summary line is about.
struct Measure
{
    // figure is a pointer to one of the four BandFigure members of a Comparison. inSample chooses
    // the result's inSample comparison over heldOut, and also suppresses the dry line, which
    // exists only held out.
    const char* name;
    const char* key;
    BandFigure Comparison::*figure;
    bool inSample;
};
// Sets the order of the summary lines. The keys become JSON property names under each class.
const Measure measures[] = {
    { "held out, 3rd oct", "heldOutThird", &Comparison::third, false },
    { "held out, 3rd oct above lowest note", "heldOutThirdAbove", &Comparison::thirdAbove, false },
    { "held out, 6th oct", "heldOutSixth", &Comparison::sixth, false },
    { "held out, 6th oct above lowest note", "heldOutSixthAbove", &Comparison::sixthAbove, false },
    { "in sample, 3rd oct", "inSampleThird", &Comparison::third, true },
};

// Per class: the median |deviation| of each third-octave band over the pairs, for each fit and
// for the dry DI, as lines over frequency.
juce::Image drawSummaryPlot (const std::vector<Task>& tasks, const std::vector<Result>& results,
                             const std::map<std::pair<int, int>, Comparison>& dry, const std::vector<FitMode>& fits,
                             const juce::String& subtitle)
{
    using namespace plotstyle;
    // Three stacked panels, one per PairClass. The height is 110 + 3 × (420 + 70) + 20 = 1600
    // pixels; each panel sits 40 pixels below its slot to leave room for its title.
    const int width = 1800, panelHeight = 420, top = 110;
    const int height = top + 3 * (panelHeight + 70) + 20;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setColour (ink);
    g.setFont (font (30.0f, true));
    g.drawText ("Quality bench: the reference's own DI through the trained model (held out)",
                juce::Rectangle<float> (120.0f, 18.0f, (float) width - 160.0f, 40.0f), juce::Justification::centredLeft);
    g.setColour (faintInk);
    g.setFont (font (19.0f));
    g.drawText (subtitle, juce::Rectangle<float> (120.0f, 60.0f, (float) width - 160.0f, 26.0f), juce::Justification::centredLeft);

    // Indexed by (int) fit, so the order follows classic, refined, tone.
    const juce::Colour fitColour[] = { juce::Colour (0xff8fa3c4), juce::Colour (0xffe3a21a), juce::Colour (0xffe4572e) };
    const juce::Colour dryColour (0xff9a9a9a);
    const FrequencyAxis axis { 80.0, 12500.0 };
    // The x axis spans 80 Hz to 12.5 kHz, a little wider than the 100 Hz – 10 kHz bands, so the
    // end points are not on the frame.
    const auto& bands = thirdOctaves();

    for (int c = 0; c < 3; ++c)
    {
        const auto area = juce::Rectangle<float> (120.0f, (float) (top + c * (panelHeight + 70) + 40), (float) width - 160.0f,
                                                  (float) panelHeight);
        struct Curve { juce::String label; juce::Colour colour; std::vector<double> values; float thickness; };
        std::vector<Curve> curves;
        // For each third-octave band, takes the median of |deviation| over this class's tasks for
        // which pick returns a vector; a null pick leaves that task out.
        auto medianBands = [&] (auto pick)
        {
            std::vector<double> v (bands.centres.size());
            for (size_t b = 0; b < v.size(); ++b)
            {
                std::vector<double> x;
                for (size_t i = 0; i < tasks.size(); ++i)
                    if ((int) tasks[i].kind == c)
                        if (const auto* d = pick (i))
                            x.push_back (std::abs ((*d)[b]));
                v[b] = median (x);
            }
            return v;
        };
        // Counted on the first fit only, so a pair trained with three fits counts once. A class
        // with no pairs leaves its panel blank.
        int pairs = 0;
        for (size_t i = 0; i < tasks.size(); ++i)
            pairs += (int) tasks[i].kind == c && tasks[i].fit == fits.front() ? 1 : 0;
        if (pairs == 0)
            continue;
        curves.push_back ({ "dry DI", dryColour, medianBands ([&] (size_t i) -> const std::vector<double>*
        {
            // The dry figure depends on chain and reference only. It is taken once per (chain,
            // reference, recording) by using the first fit's task, so a reference with several
            // recordings weighs once per recording.
            return tasks[i].fit == fits.front() ? &dry.at ({ tasks[i].chain, tasks[i].reference }).thirdDeviations : nullptr;
        }), 5.0f });
        for (const auto fit : fits)
            curves.push_back ({ fitName[(int) fit], fitColour[(int) fit], medianBands ([&] (size_t i) -> const std::vector<double>*
            {
                // Untrained tasks drop out, so a fit's curve can rest on fewer pairs than the dry
                // curve.
                return tasks[i].fit == fit && results[i].trained ? &results[i].heldOut.thirdDeviations : nullptr;
            }), fit == allFits[std::size (allFits) - 1] ? 3.5f : 2.5f });

        // The y range is at least 3 dB, rounded up to an even number: a peak of 7.3 gives
        // ceil(3.65) × 2 = 8, and the floor of 3 gives 4.
        double peak = 3.0;
        for (const auto& cv : curves)
            peak = std::max (peak, largest (cv.values));
        const double range = std::ceil (peak / 2.0) * 2.0;
        g.setColour (ink);
        g.setFont (font (21.0f, true));
        g.drawText (juce::String (className[c]) + " (" + juce::String (pairs) + " pairs): median |deviation| per third-octave band",
                    juce::Rectangle<float> (area.getX(), area.getY() - 34.0f, area.getWidth(), 26.0f), juce::Justification::centredLeft);
        drawFrequencyGrid (g, area, true, axis);
        // Grid lines every 4 dB above 12, every 2 above 6, and every 1 below that.
        drawHorizontalGrid (g, area, 0.0, range, range > 12.0 ? 4.0 : range > 6.0 ? 2.0 : 1.0, " dB");
        for (const auto& cv : curves)
        {
            juce::Path path;
            for (size_t b = 0; b < cv.values.size(); ++b)
            {
                const float x = axis.x (area, bands.centres[b]), y = yOf (area, cv.values[b], 0.0, range);
                if (b == 0)
                    path.startNewSubPath (x, y);
                else
                    path.lineTo (x, y);
                g.setColour (cv.colour);
                // A dot at every band centre on top of the line, in the curve's own colour and
                // sized by its thickness.
                g.fillEllipse (x - cv.thickness, y - cv.thickness, 2.0f * cv.thickness, 2.0f * cv.thickness);
            }
            g.setColour (cv.colour);
            g.strokePath (path, juce::PathStrokeType (cv.thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setColour (faintInk);
        g.drawRect (area, 1.0f);

        // The legend, with each curve's median worst band and RMS.
        const float rowHeight = 26.0f, boxWidth = 430.0f;
        auto box = juce::Rectangle<float> (area.getRight() - boxWidth - 12.0f, area.getY() + 12.0f, boxWidth,
                                           rowHeight * (float) curves.size() + 14.0f);
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (gridColour);
        g.drawRoundedRectangle (box, 6.0f, 1.0f);
        float y = box.getY() + 7.0f;
        // k = 0 is the dry curve and k ≥ 1 is fits[k - 1], the same order in which the curves were
        // pushed.
        for (size_t k = 0; k < curves.size(); ++k)
        {
            std::vector<double> worst, rms;
            for (size_t i = 0; i < tasks.size(); ++i)
            {
                if ((int) tasks[i].kind != c)
                    continue;
                const BandFigure* f = nullptr;
                // As in the curve, the dry figure is counted once per pair, through the first
                // fit's task.
                if (k == 0 && tasks[i].fit == fits.front())
                    f = &dry.at ({ tasks[i].chain, tasks[i].reference }).third;
                else if (k > 0 && tasks[i].fit == fits[k - 1] && results[i].trained)
                    f = &results[i].heldOut.third;
                if (f != nullptr)
                {
                    worst.push_back (f->worstDb);
                    rms.push_back (f->rmsDb);
                }
            }
            g.setColour (curves[k].colour);
            g.fillRect (juce::Rectangle<float> (box.getX() + 12.0f, y + rowHeight / 2 - curves[k].thickness / 2, 36.0f,
                                                curves[k].thickness));
            g.setColour (ink);
            g.setFont (font (18.0f));
            g.drawText (curves[k].label + ": median worst " + juce::String (median (worst), 1) + " dB, RMS "
                            + juce::String (median (rms), 1) + " dB",
                        juce::Rectangle<float> (box.getX() + 58.0f, y, boxWidth - 66.0f, rowHeight), juce::Justification::centredLeft);
            y += rowHeight;
        }
    }
    return image;
}
// The plot of earlier runs' results: the pairs and dry figures of the first file, each file's fits.
int replot (const Options& o)
{
    // Rebuilds tasks, results and dry from earlier quality.json files and draws them with the live
    // plot code. Chain and performance names become ids in the order they are first seen, across
    // all files.
    std::vector<Task> tasks;
    std::vector<Result> results;
    std::map<std::pair<int, int>, Comparison> dry;
    std::map<juce::String, int> chainIds, performanceIds;
    std::vector<FitMode> fits;
    // emplace keeps an existing entry, so a name keeps its first id and a new name gets the next
    // one: "a", "b", "a" gives 0, 1, 0.
    auto idOf = [] (std::map<juce::String, int>& ids, const juce::String& name) { return ids.emplace (name, (int) ids.size()).first->second; };
    // Only worstDb and rmsDb are read back; the plot's legend needs no more.
    auto readFigure = [] (const juce::var& v)
    {
        BandFigure f;
        f.worstDb = (double) v["worstDb"];
        f.rmsDb = (double) v["rmsDb"];
        return f;
    };
    auto readComparison = [&] (const juce::var& v)
    {
        Comparison c;
        c.third = readFigure (v["third"]);
        c.thirdAbove = readFigure (v["thirdAboveLowestNote"]);
        c.sixth = readFigure (v["sixth"]);
        c.sixthAbove = readFigure (v["sixthAboveLowestNote"]);
        // Only present where comparisonVar wrote bands, that is in dry and held-out entries.
        if (const auto* bands = v["thirdDeviationsDb"].getArray())
            for (const auto& b : *bands)
                c.thirdDeviations.push_back ((double) b);
        return c;
    };
    for (int f = 0; f < o.replot.size(); ++f)
    {
        // A file that cannot be parsed is not an object and stops the replot with exit code 1.
        const auto root = juce::JSON::parse (juce::File::getCurrentWorkingDirectory().getChildFile (o.replot[f]));
        if (! root.isObject())
        {
            std::cerr << "Cannot read " << o.replot[f] << "\n";
            return 1;
        }
        // Dry figures come from the first file only; later files add just their results.
        if (f == 0)
            for (const auto& d : *root["dry"].getArray())
                dry[{ idOf (chainIds, d["chain"]), idOf (performanceIds, d["performance"]) }] = readComparison (d["dry"]);
        for (const auto& r : *root["results"].getArray())
        {
            // This local name hides the array, so the array is reached through ::fitName below.
            const auto fitName = r["fit"].toString();
            int index = 0;
            while (index < (int) std::size (::fitName) && fitName != ::fitName[index])
                ++index;
            // Results with a fit name outside the three known ones are skipped.
            if (index == (int) std::size (::fitName))
                continue;
            const auto key = r["class"].toString();
            // Any class key other than "same" or "mixed" is read as apart.
            const auto kind = key == "same" ? PairClass::same : key == "mixed" ? PairClass::mixed : PairClass::apart;
            tasks.push_back ({ idOf (chainIds, r["chain"]), idOf (performanceIds, r["reference"]), idOf (performanceIds, r["recording"]),
                               (FitMode) index, kind });
            Result result;
            // Untrained results still become tasks; the plot drops them through trained.
            result.trained = (bool) r["trained"];
            if (result.trained)
                result.heldOut = readComparison (r["heldOut"]);
            results.push_back (result);
            // Fits are collected in first-seen order, then sorted, so fits.front() is the lowest
            // enum value, as in a live run.
            if (std::find (fits.begin(), fits.end(), (FitMode) index) == fits.end())
                fits.push_back ((FitMode) index);
        }
    }
    std::sort (fits.begin(), fits.end());
    juce::String names;
    for (const auto fit : fits)
        names << (names.isEmpty() ? "" : ", ") << ::fitName[(int) fit];
    const auto subtitle = juce::String ((int) chainIds.size()) + " chains, " + juce::String ((int) performanceIds.size())
                          + " performances, fits: " + names + "; third-octave bands 100 Hz - 10 kHz, mean removed";
    o.out.createDirectory();
    const auto png = o.out.getChildFile ("quality.png");
    if (! writePng (drawSummaryPlot (tasks, results, dry, fits, subtitle), png).ok())
        return 1;
    std::printf ("Plot: %s\n", png.getFullPathName().toRawUTF8());
    return 0;
}
// The figure of an output's band levels against the truth's over the bands of a mask only, with
// the mean over those bands taken out.
BandFigure maskedFigure (const std::vector<double>& output, const std::vector<double>& truth, const std::vector<bool>& mask)
{
    // Example: masked differences of 2, 4 and 6 dB have a mean of 4. The remainders are -2, 0 and
    // 2, so RMS = sqrt(8/3) ≈ 1.63 and the worst is 2 at the first of those bands (a tie keeps the
    // earlier band, because of the strict >). An empty mask returns a figure with bands 0. worstHz
    // comes from thirdOctaves(), so all three vectors must be third-octave sized.
    BandFigure f;
    double mean = 0.0;
    for (size_t b = 0; b < mask.size(); ++b)
        if (mask[b])
        {
            mean += output[b] - truth[b];
            ++f.bands;
        }
    if (f.bands == 0)
        return f;
    mean /= f.bands;
    double sum = 0.0;
    for (size_t b = 0; b < mask.size(); ++b)
        if (mask[b])
        {
            const double d = output[b] - truth[b] - mean;
            sum += d * d;
            if (std::abs (d) > f.worstDb)
            {
                f.worstDb = std::abs (d);
                f.worstHz = thirdOctaves().centres[b];
            }
        }
    f.rmsDb = std::sqrt (sum / f.bands);
    return f;
}

// References inside a band: every chain on every performance, alone and with bass and drums,
// trained with the next performance as the recording, the reference's DI through the model held
// against the chain on the guitar alone.
int runBand (const Options& o, const std::vector<ReferenceChain>& chains, const std::vector<int>& chainIndex,
             const std::vector<Performance>& performances)
{
    // Every chain on every performance, once per fit and mix case. The recording is always the
    // next performance, wrapping at the end: with three performances the pairs are 0 <- 1, 1 <- 2
    // and 2 <- 0. The truth stays the chain on the guitar alone, whatever the mix.
    const auto& cases = bandCases();
    struct BandTask
    {
        Task task;
        // Indexes bandCases(), the same index used for the references, masks and contents.
        int mixCase;
    };
    std::vector<BandTask> tasks;
    const int n = (int) performances.size();
    for (int c : chainIndex)
        for (int a = 0; a < n; ++a)
        {
            const int b = (a + 1) % n;
            for (const auto fit : o.fits)
                for (int k = 0; k < (int) cases.size(); ++k)
                    tasks.push_back ({ { c, a, b, fit, classify (performances[(size_t) a], performances[(size_t) b]) }, k });
        }

    // Done once, before any spectrum work below and before the worker threads start.
    prepareFftPlans();
    std::vector<BandTracks> bands;
    // One set of band tracks per performance, shared by every chain and case.
    for (const auto& p : performances)
        bands.push_back (makeBand (p));
    using Key = std::tuple<int, int, int>;
    std::map<std::pair<int, int>, std::vector<float>> truthPowers;
    std::map<std::pair<int, int>, std::vector<double>> truthLevels;
    std::map<std::pair<int, int>, Comparison> dry;
    std::map<Key, BandReference> references;
    std::map<Key, std::vector<bool>> owned;
    std::map<Key, RegionContent> contents;
    for (int c : chainIndex)
        for (int a = 0; a < n; ++a)
        {
            const auto& p = performances[(size_t) a];
            // The guitar alone through the chain; its spectrum is the truth every mix case is
            // scored against.
            const auto guitar = applyChain (chains[(size_t) c], p.di);
            auto power = longTermSpectrum (guitar.data(), (int) guitar.size());
            const auto levels = bandLevels (thirdOctaves(), power.data());
            // The DI with no model, against the same truth, for the dry columns.
            dry[{ c, a }] = compare (longTermSpectrum (p.di.data(), (int) p.di.size()), power, p.lowestHz);
            for (int k = 0; k < (int) cases.size(); ++k)
            {
                auto r = mixBand (guitar, bands[(size_t) a], cases[(size_t) k].mix);
                const auto mixPower = longTermSpectrum (r.track.data(), (int) r.track.size());
                const auto mixLevels = bandLevels (thirdOctaves(), mixPower.data());
                // A band counts as owned when the guitar's level plus its gain in the mix is
                // within 10 dB of the mix. For example, a guitar band at -30 dB with gain 0.5
                // (-6.02 dB) gives -36.02; against a mix at -28 the threshold is -38, so the band
                // is owned. The 1e-6 floor keeps log10 away from 0, at -120 dB at most.
                std::vector<bool> mask (levels.size());
                const double gainDb = 20.0 * std::log10 (std::max (1e-6f, r.guitarGain));
                for (size_t b = 0; b < mask.size(); ++b)
                    mask[b] = levels[b] + gainDb >= mixLevels[b] - 10.0;
                owned[{ c, a, k }] = std::move (mask);
                // What the training will find in it, as it reads the track: without the ends.
                auto guitarPower = mixPower;
                contents[{ c, a, k }] = separateGuitar (r.track.data() + 8192, (int) r.track.size() - 2 * 8192, guitarPower.data());
                if (o.audio != juce::File() && o.audio.createDirectory())
                    writeWav (o.audio.getChildFile (juce::String (chains[(size_t) c].name) + "-" + p.name + "-"
                                                    + juce::String (cases[(size_t) k].name).replaceCharacter (' ', '-') + ".wav"),
                              r.track);
                // Moved only here, after r.track has been measured and written out.
                references[{ c, a, k }] = std::move (r);
            }
            truthLevels[{ c, a }] = levels;
            truthPowers[{ c, a }] = std::move (power);
        }

    std::cerr << tasks.size() << " trainings on " << o.jobs << " jobs\n";
    std::vector<Result> results (tasks.size());
    std::atomic<size_t> next { 0 };
    const auto started = std::chrono::steady_clock::now();
    // Each worker owns one processor. fetch_add hands each task index to exactly one worker, and
    // each result goes to its own slot, so no lock is needed and no progress is printed.
    auto work = [&]
    {
        auto processor = std::make_unique<NewProjectAudioProcessor>();
        for (;;)
        {
            const size_t i = next.fetch_add (1);
            if (i >= tasks.size())
                return;
            const auto& t = tasks[i].task;
            // The reference the model trains on is the mix of this case, while the spectrum it is
            // judged against is the chain on the guitar alone.
            results[i] = runTask (*processor, t, chains[(size_t) t.chain], references.at ({ t.chain, t.reference, tasks[i].mixCase }).track,
                                  truthPowers.at ({ t.chain, t.reference }), performances[(size_t) t.reference],
                                  performances[(size_t) t.recording]);
        }
    };
    {
        std::vector<std::thread> workers;
        // Never more threads than tasks.
        for (int j = 0; j < std::min<int> (o.jobs, (int) tasks.size()); ++j)
            workers.emplace_back (work);
        for (auto& w : workers)
            w.join();
    }
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // Earlier figures of the same cases, when asked to compare.
    std::map<std::string, std::pair<double, double>> before;
    if (o.baseline != juce::File())
    {
        const auto root = juce::JSON::parse (o.baseline);
        // A baseline that cannot be read or has no results array prints a message, and the
        // comparison columns stay empty.
        if (const auto* list = root["results"].getArray())
            for (const auto& r : *list)
                before[(r["chain"].toString() + "/" + r["reference"].toString() + "/" + r["case"].toString() + "/" + r["fit"].toString())
                           .toStdString()] = { (double) r["all"]["worstDb"], (double) r["all"]["rmsDb"] };
        else
            std::cerr << "Cannot read " << o.baseline.getFullPathName() << "\n";
    }

    std::printf ("\nBand in the reference: worst band / RMS (dB), third octaves 100 Hz - 10 kHz, mean removed, the reference's DI\n"
                 "through the model against the chain on the guitar alone. 'owned': only the bands where the guitar alone is\n"
                 "within 10 dB of the mix the training read (how many in brackets). dry: the DI without a model.%s\n",
                 before.empty() ? "" : " before: the baseline's 'all'.");
    // all and dryAll cover every third-octave band; own and dryOwn only the bands owned in this
    // case.
    struct Row
    {
        size_t task;
        BandFigure all, own, dryAll, dryOwn;
    };
    std::vector<Row> rows;
    juce::Array<juce::var> list;
    int lastChain = -1;
    for (size_t i = 0; i < tasks.size(); ++i)
    {
        const auto& t = tasks[i].task;
        const int k = tasks[i].mixCase;
        const auto& r = results[i];
        const auto& c = chains[(size_t) t.chain];
        if (t.chain != lastChain)
        {
            std::printf ("\n%s (%s; category %d)\n  %-34s %-14s %-6s %-11s %-11s %-16s %-11s %-20s %s\n", c.name, c.character, c.category,
                         "reference <- recording", "case", "kept", "dry", "all", "owned", "dry owned", "perc/bass/unread",
                         before.empty() ? "" : "before");
            lastChain = t.chain;
        }
        const auto& mask = owned.at ({ t.chain, t.reference, k });
        const auto& d = dry.at ({ t.chain, t.reference });
        const auto& truth = truthLevels.at ({ t.chain, t.reference });
        // own is filled below, and only for trained tasks; untrained ones never enter rows.
        Row row { i, r.heldOut.third, {}, d.third, maskedFigure (d.thirdOutput, truth, mask) };
        // The pair's name is printed only on its first case, so the other cases list under it.
        const std::string name = k == 0 ? performances[(size_t) t.reference].name + " <- " + performances[(size_t) t.recording].name : "";
        const auto& ref = references.at ({ t.chain, t.reference, k });
        const std::string key = std::string (c.name) + "/" + performances[(size_t) t.reference].name + "/" + cases[(size_t) k].name + "/"
                                + fitName[(int) t.fit];
        std::string was;
        if (const auto b = before.find (key); b != before.end())
        {
            char text[48];
            std::snprintf (text, sizeof (text), "%5.1f/%4.1f", b->second.first, b->second.second);
            was = text;
        }
        if (! r.trained)
        {
            std::printf ("  %-34s %-14s %-6s not trained\n", name.c_str(), cases[(size_t) k].name, ref.channel.c_str());
            continue;
        }
        // The model's held-out output scored over the same owned bands as the dry DI, against the
        // guitar-alone truth.
        row.own = maskedFigure (r.heldOut.thirdOutput, truth, mask);
        rows.push_back (row);
        char own[32];
        std::snprintf (own, sizeof (own), "%s (%d)", pair (row.own).c_str(), row.own.bands);
        const auto& content = contents.at ({ t.chain, t.reference, k });
        char found[48];
        // D and B flag drums and bass found in the reference, followed by their shares and the
        // number of set bits in unreadBands.
        std::snprintf (found, sizeof (found), "%s%.2f/%s%.2f/%d", content.drums ? "D" : " ", content.percussiveShare, content.bass ? "B" : " ",
                       content.bassShare, __builtin_popcount (content.unreadBands));
        std::printf ("  %-34s %-14s %-6s %-11s %-11s %-16s %-11s %-20s %s\n", name.c_str(), cases[(size_t) k].name, ref.channel.c_str(),
                     pair (row.dryAll).c_str(), pair (row.all).c_str(), own, pair (row.dryOwn).c_str(), found, was.c_str());
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("chain", c.name);
        obj->setProperty ("reference", juce::String (performances[(size_t) t.reference].name));
        obj->setProperty ("recording", juce::String (performances[(size_t) t.recording].name));
        obj->setProperty ("case", cases[(size_t) k].name);
        obj->setProperty ("fit", fitName[(int) t.fit]);
        obj->setProperty ("kept", juce::String (ref.channel));
        obj->setProperty ("all", figureVar (row.all));
        obj->setProperty ("owned", figureVar (row.own));
        obj->setProperty ("dry", figureVar (row.dryAll));
        obj->setProperty ("dryOwned", figureVar (row.dryOwn));
        obj->setProperty ("trainingSeconds", number (r.trainingSeconds));
        list.add (obj);
    }

    // Per case: medians and the largest over the references, then the goals.
    std::printf ("\nSummary per case (median worst / median RMS; largest worst / largest RMS)\n");
    // Medians and largest values over the trained rows of one case and fit, for one Row member.
    // Returns how many rows that was.
    auto stats = [&] (int k, FitMode fit, BandFigure Row::*figure, double& mw, double& mr, double& lw, double& lr)
    {
        std::vector<double> w, r;
        for (const auto& row : rows)
            if (tasks[row.task].mixCase == k && tasks[row.task].task.fit == fit)
            {
                w.push_back ((row.*figure).worstDb);
                r.push_back ((row.*figure).rmsDb);
            }
        mw = median (w), mr = median (r), lw = largest (w), lr = largest (r);
        return w.size();
    };
    for (const auto fit : o.fits)
        for (int k = 0; k < (int) cases.size(); ++k)
        {
            double mw, mr, lw, lr, dw, dr, dlw, dlr, ow, orr, olw, olr;
            const size_t count = stats (k, fit, &Row::all, mw, mr, lw, lr);
            stats (k, fit, &Row::dryAll, dw, dr, dlw, dlr);
            stats (k, fit, &Row::own, ow, orr, olw, olr);
            std::printf ("  %-7s %-14s all %5.2f / %4.2f (%5.2f / %5.2f)   owned %5.2f / %4.2f (%5.2f / %5.2f)   dry %5.2f / %4.2f   %zu refs\n",
                         fitName[(int) fit], cases[(size_t) k].name, mw, mr, lw, lr, ow, orr, olw, olr, dw, dr, count);
        }

    // The goals, default fit.
    const FitMode fit = o.fits.back();
    // Returns the first matching row, or null when that case is absent or was not trained.
    auto figureOfCase = [&] (int chain, int reference, BandMix mix) -> const Row*
    {
        for (const auto& row : rows)
            if (tasks[row.task].task.chain == chain && tasks[row.task].task.reference == reference && tasks[row.task].task.fit == fit
                && cases[(size_t) tasks[row.task].mixCase].mix == mix)
                return &row;
        return nullptr;
    };
    double panned = 0.0;
    int worseThanDry = 0, atLevel = 0;
    for (int c : chainIndex)
        for (int a = 0; a < n; ++a)
        {
            const auto* alone = figureOfCase (c, a, BandMix::alone);
            // The largest absolute change in worst or RMS between either panned case and the same
            // reference alone.
            for (const auto mix : { BandMix::pannedLeft, BandMix::pannedRight })
                if (const auto* p = figureOfCase (c, a, mix); p != nullptr && alone != nullptr)
                    panned = std::max ({ panned, std::abs (p->all.worstDb - alone->all.worstDb), std::abs (p->all.rmsDb - alone->all.rmsDb) });
            if (const auto* b = figureOfCase (c, a, BandMix::bandAtLevel))
            {
                ++atLevel;
                // Counts band-at-level cases whose held-out RMS is above the dry DI's.
                worseThanDry += b->all.rmsDb > b->dryAll.rmsDb ? 1 : 0;
            }
        }
    // When no case has the mix, falls back to case 0, so that goal line then shows case 0's
    // figures.
    auto caseIndex = [&] (BandMix mix)
    {
        for (int k = 0; k < (int) cases.size(); ++k)
            if (cases[(size_t) k].mix == mix)
                return k;
        return 0;
    };
    double mw, mr, lw, lr, ow, orr, olw, olr, dw, dr, dlw, dlr;
    stats (caseIndex (BandMix::bandAtLevel), fit, &Row::all, mw, mr, lw, lr);
    stats (caseIndex (BandMix::bandAtLevel), fit, &Row::own, ow, orr, olw, olr);
    stats (caseIndex (BandMix::drumsOnly), fit, &Row::all, dw, dr, dlw, dlr);
    std::printf ("\nGoals (%s fit, held out):\n", fitName[(int) fit]);
    std::printf ("  panned hard left or right against alone: largest difference %.2f dB (goal <= 1)\n", panned);
    std::printf ("  band at level, owned bands: median %.2f / %.2f (goal <= 3.0 / 1.5)\n", ow, orr);
    std::printf ("  band at level, all bands: median RMS %.2f (goal <= 3.0); RMS worse than dry in %d of %d\n", mr, worseThanDry, atLevel);
    std::printf ("  drums only, all bands: median %.2f / %.2f (goal <= 4.0 / 1.5)\n", dw, dr);
    // Only cases alone with the goal fit are compared with the baseline, through keys built the
    // same way as above.
    if (! before.empty())
    {
        double largestChange = 0.0;
        for (const auto& row : rows)
        {
            const auto& t = tasks[row.task].task;
            if (cases[(size_t) tasks[row.task].mixCase].mix != BandMix::alone || t.fit != fit)
                continue;
            const auto b = before.find (std::string (chains[(size_t) t.chain].name) + "/" + performances[(size_t) t.reference].name
                                        + "/alone/" + fitName[(int) t.fit]);
            if (b != before.end())
                largestChange = std::max ({ largestChange, std::abs (row.all.worstDb - b->second.first),
                                            std::abs (row.all.rmsDb - b->second.second) });
        }
        std::printf ("  alone against the baseline: largest difference %.2f dB (goal <= 0.5)\n", largestChange);
    }
    double trainingTotal = 0.0;
    for (const auto& r : results)
        trainingTotal += r.trainingSeconds;
    std::printf ("\n%zu trainings in %.0f s (%.1f s training, %d jobs)\n", tasks.size(), wall, trainingTotal, o.jobs);

    auto* root = new juce::DynamicObject();
    root->setProperty ("seconds", o.seconds);
    root->setProperty ("results", list);
    // createDirectory also succeeds when the directory already exists; any other failure gives
    // exit code 1.
    if (! o.out.createDirectory())
        return 1;
    const auto file = o.out.getChildFile ("band.json");
    // Indented JSON with at most 6 decimal places, ending in a newline.
    const auto text = juce::JSON::toString (juce::var (root), false, 6).toStdString() + "\n";
    if (! writeFileAtomically (file, text.data(), text.size()).ok())
        return 1;
    std::printf ("JSON: %s\n", file.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace

// Parses the options, then takes exactly one path: replot, list, band or the pairs. The pairs path
// builds tasks, references and dry figures, optionally writes proxies, trains on the worker
// threads, then prints the table and summaries and writes JSON and PNG.
int main (int argc, char** argv)
{
    // JUCE is initialised for the whole run: the plot draws fonts and images.
    juce::ScopedJuceInitialiser_GUI juce;
    Options o;
    std::string error;
    if (! parse (argc, argv, o, error))
    {
        std::cerr << "quorvana-quality: " << error << "\n" << usage;
        // Exit code 2 marks a usage error; 1 marks a failure to read or write.
        return 2;
    }

    // Replot works from JSON alone, so it returns before any performance is made.
    if (! o.replot.isEmpty())
        return replot (o);

    const auto& chains = referenceChains();
    // Chains are listed now; the performances are listed once they exist, and the program stops
    // there.
    if (o.list)
    {
        std::cout << "Chains:\n";
        for (const auto& c : chains)
            std::cout << "  " << c.name << ": " << c.character << "\n";
    }

    std::string skipped;
    std::cerr << "Making the performances (" << o.seconds << " s)...\n";
    auto performances = makePerformances (o.seconds, o.soundfont, skipped);
    if (! skipped.empty())
        std::cout << "NOTE: no sampled performances: " << skipped << ".\n";
    if (o.list)
    {
        // Beside each performance's notes, the register the training reads from its DI and from the
        // chains' outputs (5 %, 50 % and 95 % quantiles of the voiced frames' pitch).
        std::cout << "Performances: notes played; register read from the DI, then from each chain's output\n";
        PitchWork pitch;
        auto reading = [&] (const std::vector<float>& x)
        {
            // registerOf's quantiles are turned into Hz with exp2, so they hold base-2 logarithms
            // of the frequency.
            const auto r = registerOf (pitchTrack (x.data(), (int) x.size(), 4096, pitch));
            char text[64];
            std::snprintf (text, sizeof (text), "%4.0f %4.0f %4.0f", std::exp2 (r.at (0.05f)), std::exp2 (r.at (0.5f)),
                           std::exp2 (r.at (0.95f)));
            return std::string (text);
        };
        for (const auto& p : performances)
        {
            std::cout << "  " << p.name << ": " << p.description << "\n    notes " << std::lround (p.lowestHz) << " - "
                      << std::lround (p.highestHz) << " Hz; DI " << reading (p.di) << "\n   ";
            for (const auto& c : chains)
                std::cout << " " << c.name << " " << reading (applyChain (c, p.di)) << ";";
            std::cout << "\n";
        }
        return 0;
    }
    // Filtered only after --list, so the list always shows every performance.
    if (! o.performances.empty())
        performances.erase (std::remove_if (performances.begin(), performances.end(),
                                            [&] (const Performance& p) { return o.performances.count (p.name) == 0; }),
                            performances.end());
    std::vector<int> chainIndex;
    for (int c = 0; c < (int) chains.size(); ++c)
        if (o.chains.empty() || o.chains.count (chains[(size_t) c].name) != 0)
            chainIndex.push_back (c);
    // Training needs at least one chain, two performances for a pair and one fit; otherwise exit
    // code 2.
    if (chainIndex.empty() || performances.size() < 2 || o.fits.empty())
    {
        std::cerr << "quorvana-quality: nothing to compare (check --chains, --performances and --fits)\n";
        return 2;
    }
    if (o.band)
    {
        if (! o.fitsGiven)
            o.fits = { FitMode::tone };
        return runBand (o, chains, chainIndex, performances);
    }

    // Built chain by chain, then reference, recording and fit innermost. The table relies on this,
    // printing a pair's name, class and dry figure only on its first fit's row.
    std::vector<Task> tasks;
    for (int c : chainIndex)
        for (int a = 0; a < (int) performances.size(); ++a)
            for (int b = 0; b < (int) performances.size(); ++b)
            {
                if (a == b)
                    continue;
                const auto kind = classify (performances[(size_t) a], performances[(size_t) b]);
                // The class filter matches classKey names; unknown names simply match nothing.
                if (! o.classes.empty() && o.classes.count (classKey[(int) kind]) == 0)
                    continue;
                for (const auto fit : o.fits)
                    tasks.push_back ({ c, a, b, fit, kind });
            }

    prepareFftPlans();
    // The references (each chain on each performance), their spectra, and the dry DI's figure.
    std::map<std::pair<int, int>, std::vector<float>> references, referencePowers;
    std::map<std::pair<int, int>, Comparison> dry;
    for (int c : chainIndex)
        for (int a = 0; a < (int) performances.size(); ++a)
        {
            const auto& p = performances[(size_t) a];
            auto ref = applyChain (chains[(size_t) c], p.di);
            auto power = longTermSpectrum (ref.data(), (int) ref.size());
            dry[{ c, a }] = compare (longTermSpectrum (p.di.data(), (int) p.di.size()), power, p.lowestHz);
            if (o.audio != juce::File() && o.audio.createDirectory())
            {
                // The DI is written once per chain, each time to the same file with the same
                // content.
                writeWav (o.audio.getChildFile (p.name + ".wav"), p.di);
                writeWav (o.audio.getChildFile (juce::String (chains[(size_t) c].name) + "-" + p.name + ".wav"), ref);
            }
            references[{ c, a }] = std::move (ref);
            referencePowers[{ c, a }] = std::move (power);
        }

    if (o.proxies)
    {
        // The registers exactly as the training reads them: the reference as the track holds it
        // (scaled to a peak of 0.25), without 8192 samples at either end; the whole recording.
        juce::Array<juce::var> list;
        for (int c : chainIndex)
            for (int a = 0; a < (int) performances.size(); ++a)
            {
                const auto& ref = references.at ({ c, a });
                float peak = 0.0f;
                for (float v : ref)
                    peak = std::max (peak, std::abs (v));
                std::vector<float> track (ref.size());
                // Scales the reference to a peak of 0.25: a peak of 0.5 gives a scale of 0.5.
                const float scale = 0.25f / peak;
                for (size_t i = 0; i < ref.size(); ++i)
                    track[i] = ref[i] * scale;
                // The register read from the reference, leaving out 8192 samples at each end.
                const auto reg = referenceRegister (track.data() + 8192, (int) track.size() - 2 * 8192);
                for (int b = 0; b < (int) performances.size(); ++b)
                {
                    if (a == b)
                        continue;
                    const auto& di = performances[(size_t) b].di;
                    RegisterMatch match;
                    // The whole recording goes in, its length given both as the signal and as the
                    // span.
                    registerProxy (di.data(), (int) di.size(), reg, (int) di.size(), match);
                    auto* obj = new juce::DynamicObject();
                    obj->setProperty ("chain", chains[(size_t) c].name);
                    obj->setProperty ("reference", juce::String (performances[(size_t) a].name));
                    obj->setProperty ("recording", juce::String (performances[(size_t) b].name));
                    obj->setProperty ("moved", match.moved);
                    obj->setProperty ("meanShift", number (match.meanShift));
                    obj->setProperty ("meanMove", number (match.meanMove));
                    list.add (obj);
                    std::printf ("%-18s %-16s <- %-16s moved %d, mean shift %+.2f, mean move %.2f octaves\n", chains[(size_t) c].name,
                                 performances[(size_t) a].name.c_str(), performances[(size_t) b].name.c_str(), (int) match.moved,
                                 match.meanShift, match.meanMove);
                }
            }
        o.out.createDirectory();
        const auto text = juce::JSON::toString (juce::var (list), false, 6).toStdString() + "\n";
        // Proxies end the run here; nothing is trained.
        return writeFileAtomically (o.out.getChildFile ("proxies.json"), text.data(), text.size()).ok() ? 0 : 1;
    }

    std::cerr << tasks.size() << " trainings on " << o.jobs << " jobs\n";
    std::vector<Result> results (tasks.size());
    std::atomic<size_t> next { 0 }, finished { 0 };
    std::mutex printLock;
    const auto started = std::chrono::steady_clock::now();
    // As in runBand, but each finished task also prints a progress line. finished is incremented
    // under the lock, so the [k/n] count follows completion order, not task order.
    auto work = [&]
    {
        auto processor = std::make_unique<NewProjectAudioProcessor>();
        for (;;)
        {
            const size_t i = next.fetch_add (1);
            if (i >= tasks.size())
                return;
            const auto& t = tasks[i];
            const std::pair<int, int> key { t.chain, t.reference };
            results[i] = runTask (*processor, t, chains[(size_t) t.chain], references.at (key), referencePowers.at (key),
                                  performances[(size_t) t.reference], performances[(size_t) t.recording]);
            // Held only for the printing; the result slot was already written without it.
            std::lock_guard<std::mutex> l (printLock);
            const auto& r = results[i];
            std::fprintf (stderr, "[%zu/%zu] %s: %s <- %s, %s: held out %s, in sample %s (%.1f s)\n", ++finished, tasks.size(),
                          chains[(size_t) t.chain].name, performances[(size_t) t.reference].name.c_str(),
                          performances[(size_t) t.recording].name.c_str(), fitName[(int) t.fit],
                          r.trained ? pair (r.heldOut.third).c_str() : "not trained", pair (r.inSample.third).c_str(),
                          r.trainingSeconds);
        }
    };
    {
        std::vector<std::thread> workers;
        for (int j = 0; j < std::min<int> (o.jobs, (int) tasks.size()); ++j)
            workers.emplace_back (work);
        for (auto& w : workers)
            w.join();
    }
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();

    // The table: one line per pair and fit. Figures are worst band / RMS in dB.
    std::printf ("\nFigures: worst band / RMS (dB), bands 100 Hz - 10 kHz, mean removed. 'above' counts only the bands\n"
                 "above the reference's lowest fundamental. held out: the reference's DI through the model against the\n"
                 "reference; in sample: the recording through the model against the reference; dry: the reference's\n"
                 "DI without any model. figure: the model's own figure at the preset, in sample; est. new: its estimate\n"
                 "on new playing, to set beside held out 3rd.\n");
    int lastChain = -1;
    for (size_t i = 0; i < tasks.size(); ++i)
    {
        const auto& t = tasks[i];
        const auto& r = results[i];
        if (t.chain != lastChain)
        {
            const auto& c = chains[(size_t) t.chain];
            std::printf ("\n%s (%s; category %d)\n", c.name, c.character, c.category);
            std::printf ("  %-38s %-11s %-11s %-8s %-11s %-11s %-11s %-11s %-11s %-11s %-11s\n", "reference <- recording", "class",
                         "dry 3rd", "fit", "3rd", "3rd above", "6th", "6th above", "in sample", "figure", "est. new");
            lastChain = t.chain;
        }
        const auto& d = dry.at ({ t.chain, t.reference });
        // A row is the first of its pair when the previous task differs in chain, reference or
        // recording.
        const bool first = i == 0 || tasks[i - 1].reference != t.reference || tasks[i - 1].recording != t.recording
                           || tasks[i - 1].chain != t.chain;
        const std::string name = performances[(size_t) t.reference].name + " <- " + performances[(size_t) t.recording].name;
        if (! r.trained)
        {
            std::printf ("  %-38s %-11s %-11s %-8s not trained\n", first ? name.c_str() : "", first ? className[(int) t.kind] : "",
                         first ? pair (d.third).c_str() : "", fitName[(int) t.fit]);
            continue;
        }
        // The estimate shows "-" when the training produced no new-playing map.
        char figure[32], estimate[32] = "-";
        std::snprintf (figure, sizeof (figure), "%5.1f/%4.1f", r.trainingFigure.worstDb, r.trainingFigure.rmsDb);
        if (r.hasNewPlaying)
            std::snprintf (estimate, sizeof (estimate), "%5.1f/%4.1f", r.newPlayingFigure.worstDb, r.newPlayingFigure.rmsDb);
        std::printf ("  %-38s %-11s %-11s %-8s %-11s %-11s %-11s %-11s %-11s %-11s %-11s\n", first ? name.c_str() : "",
                     first ? className[(int) t.kind] : "", first ? pair (d.third).c_str() : "", fitName[(int) t.fit],
                     pair (r.heldOut.third).c_str(), pair (r.heldOut.thirdAbove).c_str(), pair (r.heldOut.sixth).c_str(),
                     pair (r.heldOut.sixthAbove).c_str(), pair (r.inSample.third).c_str(), figure, estimate);
    }

    // Summary lines: median and worst per class and fit, for each measure; dry beside them.
    auto* summary = new juce::DynamicObject();
    std::printf ("\nSummary (median worst / median RMS, and the largest of each, over the pairs):\n");
    // Classes with no tasks after the --classes filter are left out of both the printout and the
    // JSON.
    for (int c = 0; c < 3; ++c)
    {
        std::vector<size_t> inClass;
        for (size_t i = 0; i < tasks.size(); ++i)
            if ((int) tasks[i].kind == c)
                inClass.push_back (i);
        if (inClass.empty())
            continue;
        auto* classObject = new juce::DynamicObject();
        std::printf ("\n  %s\n", className[c]);
        for (const auto& m : measures)
        {
            std::printf ("    %s\n", m.name);
            auto* measureObject = new juce::DynamicObject();
            // Prints one line and stores the same numbers under the label, "dry" or the fit's
            // name, inside this measure's object.
            auto line = [&] (const char* label, const std::vector<const BandFigure*>& figures)
            {
                std::vector<double> w, r;
                for (const auto* f : figures)
                {
                    w.push_back (f->worstDb);
                    r.push_back (f->rmsDb);
                }
                std::printf ("      %-8s median %5.2f / %5.2f   worst %5.2f / %5.2f   (%zu pairs)\n", label, median (w), median (r),
                             largest (w), largest (r), figures.size());
                auto* s = new juce::DynamicObject();
                s->setProperty ("medianWorstDb", number (median (w)));
                s->setProperty ("medianRmsDb", number (median (r)));
                s->setProperty ("largestWorstDb", number (largest (w)));
                s->setProperty ("largestRmsDb", number (largest (r)));
                s->setProperty ("pairs", (int) figures.size());
                measureObject->setProperty (label, s);
            };
            // Dry has no in-sample figure, so its line appears only for held-out measures, once
            // per pair through the first fit.
            if (! m.inSample)
            {
                std::vector<const BandFigure*> figures;
                for (size_t i : inClass)
                    if (tasks[i].fit == o.fits.front())
                        figures.push_back (&(dry.at ({ tasks[i].chain, tasks[i].reference }).*m.figure));
                line ("dry", figures);
            }
            for (const auto fit : o.fits)
            {
                std::vector<const BandFigure*> figures;
                for (size_t i : inClass)
                    if (tasks[i].fit == fit && results[i].trained)
                        figures.push_back (&((m.inSample ? results[i].inSample : results[i].heldOut).*m.figure));
                line (fitName[(int) fit], figures);
            }
            classObject->setProperty (m.key, measureObject);
        }
        summary->setProperty (classKey[c], classObject);
    }

    // Notes apart, per chain: each fit's median RMS against the dry DI's, and the pairs where a fit
    // is worse than classic.
    {
        // A fit's pair counts as worse when its worst or RMS exceeds classic's by more than 0.1 dB
        // on the same chain, reference and recording. If classic was not trained, nothing counts.
        std::printf ("\n  notes apart, per chain: median RMS held out, 3rd oct (dry | fits); pairs worse than classic by > 0.1 dB\n");
        for (int c : chainIndex)
        {
            std::vector<double> dryRms;
            std::map<int, std::vector<double>> rms;
            std::map<int, int> worse;
            for (size_t i = 0; i < tasks.size(); ++i)
            {
                const auto& t = tasks[i];
                if (t.chain != c || t.kind != PairClass::apart || ! results[i].trained)
                    continue;
                // Dry RMS is taken once per pair, and only when the first fit's task trained.
                if (t.fit == o.fits.front())
                    dryRms.push_back (dry.at ({ t.chain, t.reference }).third.rmsDb);
                rms[(int) t.fit].push_back (results[i].heldOut.third.rmsDb);
                for (size_t j = 0; j < tasks.size(); ++j)
                    if (tasks[j].fit == FitMode::classic && tasks[j].chain == c && tasks[j].reference == t.reference
                        && tasks[j].recording == t.recording && results[j].trained
                        && (results[i].heldOut.third.worstDb > results[j].heldOut.third.worstDb + 0.1
                            || results[i].heldOut.third.rmsDb > results[j].heldOut.third.rmsDb + 0.1))
                        ++worse[(int) t.fit];
            }
            if (dryRms.empty())
                continue;
            std::printf ("    %-20s dry %5.2f |", chains[(size_t) c].name, median (dryRms));
            for (const auto fit : o.fits)
                std::printf (" %s %5.2f (%d worse)", fitName[(int) fit], median (rms[(int) fit]), worse[(int) fit]);
            std::printf ("\n");
        }
    }

    // How well the model's figures foretell the held-out match (3rd oct, all bands): the estimate on
    // new playing, and the figure in sample it replaces, each minus the held-out figure.
    auto* tracking = new juce::DynamicObject();
    {
        std::printf ("\n  the figures against held out, 3rd oct: median / largest |figure - held out|, worst band and RMS;\n"
                     "  bias: median (figure - held out) of the worst band\n");
        // c = -1 gathers every class under "all pairs"; 0..2 are the classes themselves.
        for (int c = -1; c < 3; ++c)
            for (const auto fit : o.fits)
            {
                std::vector<double> newWorst, newRms, newBias, sampleWorst, sampleRms, sampleBias;
                for (size_t i = 0; i < tasks.size(); ++i)
                {
                    const auto& r = results[i];
                    // Only trained tasks that carry a new-playing estimate count, so both columns
                    // rest on the same pairs.
                    if (tasks[i].fit != fit || (c >= 0 && (int) tasks[i].kind != c) || ! r.trained || ! r.hasNewPlaying)
                        continue;
                    const auto& held = r.heldOut.third;
                    newWorst.push_back (std::abs (r.newPlayingFigure.worstDb - held.worstDb));
                    newRms.push_back (std::abs (r.newPlayingFigure.rmsDb - held.rmsDb));
                    newBias.push_back (r.newPlayingFigure.worstDb - held.worstDb);
                    sampleWorst.push_back (std::abs (r.trainingFigure.worstDb - held.worstDb));
                    sampleRms.push_back (std::abs (r.trainingFigure.rmsDb - held.rmsDb));
                    sampleBias.push_back (r.trainingFigure.worstDb - held.worstDb);
                }
                if (newWorst.empty())
                    continue;
                const char* label = c < 0 ? "all pairs" : className[c];
                std::printf ("    %-12s %-8s on new playing %5.2f / %5.2f  %5.2f / %5.2f  bias %+5.2f   in sample %5.2f / %5.2f  "
                             "%5.2f / %5.2f  bias %+5.2f   (%zu pairs)\n",
                             label, fitName[(int) fit], median (newWorst), largest (newWorst), median (newRms), largest (newRms),
                             median (newBias), median (sampleWorst), largest (sampleWorst), median (sampleRms), largest (sampleRms),
                             median (sampleBias), newWorst.size());
                auto* s = new juce::DynamicObject();
                s->setProperty ("pairs", (int) newWorst.size());
                s->setProperty ("newPlayingMedianWorstApartDb", number (median (newWorst)));
                s->setProperty ("newPlayingLargestWorstApartDb", number (largest (newWorst)));
                s->setProperty ("newPlayingMedianRmsApartDb", number (median (newRms)));
                s->setProperty ("newPlayingLargestRmsApartDb", number (largest (newRms)));
                s->setProperty ("newPlayingMedianWorstBiasDb", number (median (newBias)));
                s->setProperty ("inSampleMedianWorstApartDb", number (median (sampleWorst)));
                s->setProperty ("inSampleLargestWorstApartDb", number (largest (sampleWorst)));
                s->setProperty ("inSampleMedianRmsApartDb", number (median (sampleRms)));
                s->setProperty ("inSampleLargestRmsApartDb", number (largest (sampleRms)));
                // Stored as class.fit, for example "apart.tone" or "all.classic".
                tracking->setProperty (juce::String (c < 0 ? "all" : classKey[c]) + "." + fitName[(int) fit], s);
            }
    }
    summary->setProperty ("figuresAgainstHeldOut", tracking);

    double trainingTotal = 0.0;
    for (const auto& r : results)
        trainingTotal += r.trainingSeconds;
    std::printf ("\n%zu trainings in %.0f s (%.0f s training, %d jobs)\n", tasks.size(), wall, trainingTotal, o.jobs);

    // JSON: settings, chains, performances, the dry figures, every result, the summary.
    auto* root = new juce::DynamicObject();
    root->setProperty ("seconds", o.seconds);
    // True when no sampled performance was skipped; the reason is stored next to it.
    root->setProperty ("sampledPerformances", skipped.empty());
    if (! skipped.empty())
        root->setProperty ("skipped", juce::String (skipped));
    juce::Array<juce::var> chainList, performanceList, dryList, resultList;
    for (int c : chainIndex)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("name", chains[(size_t) c].name);
        obj->setProperty ("character", chains[(size_t) c].character);
        obj->setProperty ("category", chains[(size_t) c].category);
        chainList.add (obj);
    }
    for (const auto& p : performances)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("name", juce::String (p.name));
        obj->setProperty ("description", juce::String (p.description));
        obj->setProperty ("part", p.part);
        obj->setProperty ("sampled", p.sampled);
        obj->setProperty ("lowestHz", number (p.lowestHz, 0.1));
        obj->setProperty ("highestHz", number (p.highestHz, 0.1));
        // Length in seconds at 44.1 kHz: 882000 samples gives 20.0.
        obj->setProperty ("seconds", number (p.di.size() / 44100.0));
        performanceList.add (obj);
    }
    // Every chain on every performance, with per-band deviations, which replot reads from its
    // first file.
    for (const auto& [key, comparison] : dry)
    {
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("chain", chains[(size_t) key.first].name);
        obj->setProperty ("performance", juce::String (performances[(size_t) key.second].name));
        obj->setProperty ("dry", comparisonVar (comparison, true));
        dryList.add (obj);
    }
    for (size_t i = 0; i < tasks.size(); ++i)
    {
        const auto& t = tasks[i];
        const auto& r = results[i];
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("chain", chains[(size_t) t.chain].name);
        obj->setProperty ("reference", juce::String (performances[(size_t) t.reference].name));
        obj->setProperty ("recording", juce::String (performances[(size_t) t.recording].name));
        obj->setProperty ("class", classKey[(int) t.kind]);
        obj->setProperty ("fit", fitName[(int) t.fit]);
        obj->setProperty ("trained", r.trained);
        obj->setProperty ("trainingSeconds", number (r.trainingSeconds));
        if (r.trained)
        {
            obj->setProperty ("heldOut", comparisonVar (r.heldOut, true));
            obj->setProperty ("inSample", comparisonVar (r.inSample, false));
            auto* fig = new juce::DynamicObject();
            fig->setProperty ("worstDb", number (r.trainingFigure.worstDb));
            fig->setProperty ("rmsDb", number (r.trainingFigure.rmsDb));
            obj->setProperty ("trainingFigure", fig);
            if (r.hasNewPlaying)
            {
                auto* estimate = new juce::DynamicObject();
                estimate->setProperty ("worstDb", number (r.newPlayingFigure.worstDb));
                estimate->setProperty ("rmsDb", number (r.newPlayingFigure.rmsDb));
                obj->setProperty ("newPlayingFigure", estimate);
            }
        }
        resultList.add (obj);
    }
    root->setProperty ("chains", chainList);
    root->setProperty ("performances", performanceList);
    root->setProperty ("dry", dryList);
    root->setProperty ("results", resultList);
    root->setProperty ("summary", summary);

    if (! o.out.createDirectory())
    {
        std::cerr << "Cannot create " << o.out.getFullPathName() << "\n";
        return 1;
    }
    const auto jsonFile = o.out.getChildFile ("quality.json");
    const auto json = juce::JSON::toString (juce::var (root), false, 6) + "\n";
    const auto text = json.toStdString();
    const auto pngFile = o.out.getChildFile ("quality.png");
    juce::String fits;
    for (const auto fit : o.fits)
        fits << (fits.isEmpty() ? "" : ", ") << fitName[(int) fit];
    const auto subtitle = juce::String (chainIndex.size()) + " chains, " + juce::String (performances.size()) + " performances of "
                          + juce::String (o.seconds, 0) + " s, fits: " + fits
                          + "; third-octave bands 100 Hz - 10 kHz, mean removed";
    // The JSON is written first; if that fails, || skips the PNG and the run exits with 1.
    if (! writeFileAtomically (jsonFile, text.data(), text.size()).ok()
        || ! writePng (drawSummaryPlot (tasks, results, dry, o.fits, subtitle), pngFile).ok())
    {
        std::cerr << "Cannot write " << jsonFile.getFullPathName() << " or " << pngFile.getFullPathName() << "\n";
        return 1;
    }
    std::printf ("JSON: %s\nPlot: %s\n", jsonFile.getFullPathName().toRawUTF8(), pngFile.getFullPathName().toRawUTF8());
    return 0;
}
