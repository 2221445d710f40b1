/*
 * Runs the match tool and the demo audio generator as separate programs through the shell, and
 * calls the in-process match job directly, then checks their exit codes, their stdout and stderr
 * text, and the files they write. The suite makes one temporary folder and fills it once with the
 * generator's reference and playing recordings; every test reads those two files and writes its
 * own outputs beside them. runProgram quotes each argument for the shell and sends both output
 * streams to files in that folder, so each run overwrites the previous run's captured text.
 * Failure cases are mostly tables of arguments and expected messages, each run in turn under
 * SCOPED_TRACE so a failing row names its arguments. The full-disk test lowers the file size limit
 * only around a single child run, and the model tests edit a saved file's bytes and recompute its
 * checksum before asking the tool to load it.
 */
#include "analysis/model_fit.h"
#include "engine/PluginProcessor.h"
#include "engine/saved_state.h"
#include "io/ToneLibrary.h"
#include "io/VivodFile.h"
#include "support/file_size_limit.h"
#include "io/test_audio.h"
#include "tools/match/MatchJob.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Result of one child run: the exit code and the full text each stream wrote.
struct ProgramRun
{
    // Stays -1 when the shell's wait status shows no normal exit, for example when a signal ended
    // the child.
    int status = -1;
    juce::String out, err;
};

juce::String quoted (const juce::String& s)
{
    // Wraps the text in single quotes and turns each embedded quote into '\'' (close the quote, an
    // escaped quote, reopen), so it's becomes 'it'\''s' and reaches the program as one argument.
    return "'" + s.replace ("'", "'\\''") + "'";
}

// Runs a program with its output streams in files, as a shell user would.
ProgramRun runProgram (const juce::String& program, const juce::StringArray& args, const juce::File& dir)
{
    // The program path is quoted like the arguments, so paths with spaces or quotes pass through
    // the shell as single words.
    juce::String command = quoted (program);
    for (const auto& a : args)
        command << " " << quoted (a);
    // Both capture files sit in the shared folder and are overwritten by every run, so their text
    // has to be read back before the next runProgram call.
    const auto outFile = dir.getChildFile ("stdout.txt"), errFile = dir.getChildFile ("stderr.txt");
    command << " >" << quoted (outFile.getFullPathName()) << " 2>" << quoted (errFile.getFullPathName());
    // std::system hands back a wait status rather than the exit code; the WIFEXITED and
    // WEXITSTATUS macros below unpack it.
    const int raw = std::system (command.toRawUTF8());
    ProgramRun r;
    r.status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    return r;
}

struct Audio
{
    double rate = 0;
    int channels = 0;
    juce::AudioBuffer<float> buffer;
};

// Decodes any format JUCE's basic set reads into one buffer covering all channels and the whole
// length.
Audio readAudio (const juce::File& f)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
    Audio a;
    // An unreadable file gives rate 0, no channels and an empty buffer, so the checks that follow
    // fail on their values rather than crashing.
    if (reader == nullptr)
        return a;
    a.rate = reader->sampleRate;
    a.channels = (int) reader->numChannels;
    a.buffer.setSize (a.channels, (int) reader->lengthInSamples);
    // The two true flags fill the left and right channels from the reader, so a mono file has one
    // channel and a stereo file has two.
    reader->read (&a.buffer, 0, a.buffer.getNumSamples(), 0, true, true);
    return a;
}

void writeWav (const juce::File& f, const juce::AudioBuffer<float>& b, double rate)
{
    // Deleting first stops the new WAV from being written after an older file's bytes when a test
    // writes the same name twice, as the quiet-level test does.
    f.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), rate,
                                                                     (unsigned) b.getNumChannels(), 24, {}, 0));
    // An ASSERT inside a void helper only returns from this function; the calling test keeps
    // running with the file left unwritten.
    ASSERT_NE (w, nullptr);
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

// Root-mean-square of channel 0 from sample "from" to the end; the max with 1 keeps an empty range
// from dividing by zero, giving 0 instead.
float rms (const juce::AudioBuffer<float>& b, int from)
{
    double sum = 0.0;
    for (int i = from; i < b.getNumSamples(); ++i)
        sum += (double) b.getSample (0, i) * b.getSample (0, i);
    // Callers pass 4800 to leave the first tenth of a second at 48 kHz out of the level.
    return (float) std::sqrt (sum / std::max (1, b.getNumSamples() - from));
}

// Example audio from the demo generator, made once for the suite.
class MatchTool : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // createTempFile gives a fresh unused name without creating anything, so the folder is
        // made at that name on the next line.
        dir = std::make_unique<juce::File> (juce::File::createTempFile ("vq_tool"));
        dir->createDirectory();
        // The generator gets the folder and a length of 6; the first test checks the results are 6
        // seconds long. Its status is stored rather than asserted here, and each test asserts it
        // first.
        generated = runProgram (VQ_DEMO_AUDIO_TOOL, { dir->getFullPathName(), "6" }, *dir);
    }
    static void TearDownTestSuite()
    {
        dir->deleteRecursively();
        dir.reset();
    }

    static juce::File file (const char* name) { return dir->getChildFile (name); }
    static juce::String path (const char* name) { return file (name).getFullPathName(); }

    // Shared by all tests in the suite and removed with everything in it by TearDownTestSuite.
    static inline std::unique_ptr<juce::File> dir;
    static inline ProgramRun generated;
};
} // namespace

TEST_F (MatchTool, DemoGeneratorWritesAReferenceAndARecording)
{
    ASSERT_EQ (generated.status, 0) << generated.err;
    EXPECT_TRUE (generated.out.contains (path ("reference.wav")));
    EXPECT_TRUE (generated.out.contains (path ("playing.wav")));
    const auto reference = readAudio (file ("reference.wav"));
    const auto playing = readAudio (file ("playing.wav"));
    // The two files have different rates, 44100 and 48000, so any tool run on them has to convert
    // one of them.
    EXPECT_EQ (reference.rate, 44100.0);
    EXPECT_EQ (reference.buffer.getNumSamples(), 6 * 44100);
    EXPECT_EQ (playing.rate, 48000.0);
    EXPECT_EQ (playing.buffer.getNumSamples(), 6 * 48000);
    EXPECT_GT (rms (playing.buffer, 0), 0.02f);
    // The reference is the driven sound: far denser than the clean riff.
    EXPECT_GT (rms (reference.buffer, 0), 2.0f * rms (playing.buffer, 0));
}

TEST_F (MatchTool, TrainsExportsRendersAndDumps)
{
    // The match tool is given a category, an export, a render, a table dump and two threads in one
    // run, so a single training feeds all four outputs.
    ASSERT_EQ (generated.status, 0);
    const auto r = runProgram (VQ_MATCH_TOOL, { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"),
                                                "--category", "crunch", "--export", path ("amp.txt"), "--render", path ("wet.wav"),
                                                "--dump-table", path ("table.f32"), "--threads", "2" }, *dir);
    ASSERT_EQ (r.status, 0) << r.err;
    // The training progress goes to stderr, so its bar text shows the training ran and reached its
    // end.
    EXPECT_TRUE (r.err.contains ("Training [")) << r.err;
    EXPECT_TRUE (r.err.contains ("100%"));
    EXPECT_FALSE (r.err.contains ("Warning")) << r.err;
    for (const char* written : { "amp.txt.vivod", "wet.wav", "table.f32" })
        EXPECT_TRUE (r.out.contains (path (written))) << written << "\n" << r.out;
    // The window's words on the region's notes and on what the take covered of them: the demo's
    // recording is the reference's own riff, clean.
    const auto notes = r.out.fromFirstOccurrenceOf ("\nRegion notes: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // Only the start and end of the notes line are fixed, so any wording between "mostly " and the
    // description is accepted.
    EXPECT_TRUE (notes.startsWith ("mostly ") && notes.endsWith (": power chords and rhythm on the low strings")) << r.out;
    EXPECT_TRUE (r.out.contains ("\nCoverage: the take covers all of the reference's notes, ")) << r.out;

    juce::MemoryBlock model;
    ASSERT_TRUE (file ("amp.txt.vivod").loadFileAsData (model));
    ASSERT_EQ (model.getSize(), (size_t) vivod::fileSize);
    // Ten bytes are compared, the nine letters plus the string's terminating NUL, starting at byte
    // 8 of the exported file.
    EXPECT_EQ (std::memcmp ((const char*) model.getData() + 8, "Amp model", 10), 0);
    // Export was given amp.txt but the file written is amp.txt.vivod, and no file with the given
    // name alone may appear.
    EXPECT_FALSE (file ("amp.txt").exists());

    juce::MemoryBlock table;
    ASSERT_TRUE (file ("table.f32").loadFileAsData (table));
    // 32 rows of 16 cells, each 1026 four-byte floats: 32 * 16 * 1026 * 4 = 2,101,248 bytes.
    ASSERT_EQ (table.getSize(), (size_t) 32 * 16 * 1026 * 4);
    // The floats are read straight from the file's bytes, which assumes the file's byte order is
    // the machine's own.
    const auto* cells = static_cast<const float*> (table.getData());   // little-endian machine
    for (int m : { 0, 7, 31 })
        for (int n : { 0, 9, 15 })
        {
            // Cells are stored row by row, so row m, column n starts at float (m * 16 + n) * 1026;
            // for m = 7, n = 9 that is 121 * 1026 = 124146.
            const float* cell = cells + (m * 16 + n) * 1026;
            EXPECT_FLOAT_EQ (cell[0], cellDrive (m)) << m << "," << n;
            EXPECT_FLOAT_EQ (cell[1], cellFrequency (n)) << m << "," << n;
            float energy = 0.0f;
            // Floats 2 to 1025 of a cell follow its two keys; a cell whose values after the keys
            // are all zero would fail the energy check.
            for (int k = 2; k < 1026; ++k)
                energy += cell[k] * cell[k];
            EXPECT_GT (energy, 0.0f) << m << "," << n;
        }

    const auto wet = readAudio (file ("wet.wav"));
    // The rendering keeps the playing file's rate and length, 6 * 48000 samples, and is mono.
    EXPECT_EQ (wet.rate, 48000.0);
    EXPECT_EQ (wet.channels, 1);
    EXPECT_EQ (wet.buffer.getNumSamples(), 6 * 48000);
    EXPECT_GT (rms (wet.buffer, 4800), 0.01f);
    // A single non-finite sample stops the test at its index instead of printing a failure for
    // each of the following samples.
    for (int i = 0; i < wet.buffer.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (wet.buffer.getSample (0, i))) << i;
}

TEST_F (MatchTool, ParametersAndDryPathReachTheProcessor)
{
    ASSERT_EQ (generated.status, 0);
    // Region bounds, distortion and detail are set with their has-flags; a value whose flag is
    // false is not what this test checks.
    MatchOptions o;
    o.reference = file ("reference.wav");
    o.playing = file ("playing.wav");
    o.hasRegion = true;
    o.regionStart = 1.0;
    o.regionEnd = 5.0;
    o.hasDistortion = true;
    o.distortion = 0.9f;
    o.hasDetail = true;
    o.detail = 0.2f;
    o.renderFile = file ("dry.wav");
    o.dry = true;
    o.threads = 2;

    // The job runs in this process on a real processor so its model state can be read after the
    // call returns.
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    std::ostringstream out, err;
    ASSERT_EQ (runMatchJob (o, *processor, out, err), 0) << err.str();
    auto& model = processor->model;
    // The region is given in seconds and stored in reference samples at 44100 Hz: 1.0 s becomes
    // 44100 and 5.0 s becomes 220500.
    EXPECT_EQ (model.regionStart.load(), 44100);
    EXPECT_EQ (model.regionEnd.load(), 5 * 44100);
    EXPECT_EQ (model.modelReady.load(), 1);
    const auto design = model.getPublishedDesign();
    // The published design has to hold the values the two position mappings give for the options,
    // 0.9 for drive and 0.2 for the high-pass frequency.
    EXPECT_FLOAT_EQ (design.driveGain, vq::driveForPosition (0.9f));
    EXPECT_FLOAT_EQ (design.preHighPass.frequency, vq::frequencyForPosition (0.2f));
    // With the dry option the model is trained and ready but not switched on, which is how the
    // rendering can pass the input through.
    EXPECT_EQ (model.modelEnabled.load(), 0);

    // The dry path hands the converted input back: same level as the recording.
    const auto dry = readAudio (file ("dry.wav"));
    const auto playing = readAudio (file ("playing.wav"));
    ASSERT_EQ (dry.buffer.getNumSamples(), playing.buffer.getNumSamples());
    // Allows 5 percent difference in level between the dry rendering and the recording, both
    // measured after their first 4800 samples.
    EXPECT_NEAR (rms (dry.buffer, 4800), rms (playing.buffer, 4800), 0.05f * rms (playing.buffer, 4800));
}

TEST_F (MatchTool, ReportsAndDrawsTheMatch)
{
    ASSERT_EQ (generated.status, 0);
    // No distortion or detail option is given, so the match line is expected to show the values
    // 0.70 and 0.50.
    const auto r = runProgram (VQ_MATCH_TOOL, { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"),
                                                "--category", "lead", "--report", path ("match.json"), "--plot", path ("match.png"),
                                                "--threads", "2" }, *dir);
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_TRUE (r.out.contains ("Report: " + path ("match.json"))) << r.out;
    EXPECT_TRUE (r.out.contains ("Plot: " + path ("match.png"))) << r.out;
    // Everything after "Match: worst band " up to the line's end; an empty result means the line
    // is missing, and the test stops there.
    const auto line = r.out.fromFirstOccurrenceOf ("Match: worst band ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    ASSERT_TRUE (line.isNotEmpty()) << r.out;
    EXPECT_TRUE (line.contains ("at Distortion 0.70, Detail 0.50; best cell ")) << line;

    // The report says what the line says, and its parts add up.
    const auto report = juce::JSON::parse (file ("match.json"));
    ASSERT_TRUE (report.isObject());
    EXPECT_EQ (report["fit"].toString(), "tone");
    EXPECT_GT ((double) report["trainingSeconds"], 0.0);
    EXPECT_NEAR ((double) report["distortion"], 0.70, 1e-3);
    EXPECT_NEAR ((double) report["detail"], 0.50, 1e-3);
    // The line leads with the figure on new playing, then gives the one in sample; the report has
    // both, each with its bands and every cell's figure.
    const auto newPlayingPart = line.upToFirstOccurrenceOf (" on new playing; in sample ", false, false);
    const auto inSamplePart = line.fromFirstOccurrenceOf (" on new playing; in sample ", false, false);
    ASSERT_TRUE (inSamplePart.isNotEmpty()) << line;
    // Pairs each report key and its cell grid with the printed part that has to agree with them.
    const struct { const char* key; const char* cells; juce::String part; } figures[] = {
        { "matchOnNewPlaying", "cellsOnNewPlaying", newPlayingPart },
        { "match", "cells", inSamplePart },
    };
    for (const auto& f : figures)
    {
        SCOPED_TRACE (f.key);
        const auto match = report[f.key];
        ASSERT_TRUE (match.isObject());
        const double worst = match["worstBandDb"];
        // The line prints to 0.1 dB, so rounding moves it by up to 0.05; 0.051 leaves room for the
        // float conversion.
        EXPECT_NEAR (f.part.getDoubleValue(), worst, 0.051) << line;   // printed to 0.1 dB
        EXPECT_TRUE (f.part.contains (" dB (" + match["worstBand"].toString() + "), RMS ")) << line;
        EXPECT_NEAR (f.part.fromFirstOccurrenceOf ("RMS ", false, false).getDoubleValue(), (double) match["rmsDb"], 0.051) << line;
        const auto* bands = match["bands"].getArray();
        ASSERT_NE (bands, nullptr);
        // Twenty-one bands, from 100 Hz first to 10 kHz last, as the next two checks require.
        ASSERT_EQ (bands->size(), 21);
        EXPECT_EQ ((*bands)[0]["band"].toString(), "100 Hz");
        EXPECT_EQ ((*bands)[20]["band"].toString(), "10 kHz");
        double largest = 0.0, squares = 0.0;
        for (const auto& b : *bands)
        {
            // The worst band is compared with the largest absolute deviation, so a negative
            // deviation can also be the worst one.
            largest = std::max (largest, std::abs ((double) b["deviationDb"]));
            squares += (double) b["deviationDb"] * (double) b["deviationDb"];
        }
        EXPECT_NEAR (largest, worst, 0.006);
        // The report's RMS figure has to equal the square root of the mean squared deviation over
        // the 21 bands, within 0.01 dB.
        EXPECT_NEAR (std::sqrt (squares / 21.0), (double) match["rmsDb"], 0.01);
        const auto* rows = report[f.cells]["worstBandDb"].getArray();
        ASSERT_NE (rows, nullptr);
        // Thirty-two rows here; the loop after this one checks that each row has 16 values.
        ASSERT_EQ (rows->size(), 32);
    }
    // The best cell is the best on new playing.
    double smallest = 1e9;
    for (const auto& row : *report["cellsOnNewPlaying"]["worstBandDb"].getArray())
    {
        ASSERT_EQ (row.getArray()->size(), 16);
        for (const auto& cell : *row.getArray())
            smallest = std::min (smallest, (double) cell);
    }
    // An exact comparison: the best cell's figure has to be one of the grid's own values, not one
    // computed again.
    EXPECT_EQ ((double) report["bestCell"]["worstBandDb"], smallest);
    EXPECT_EQ (report["bestCell"]["figure"].toString(), "newPlaying");

    // The picture: the matched output's colour in the spectra, the bars' colours below.
    const auto image = juce::ImageFileFormat::loadFrom (file ("match.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1000);
    // Looks at every second pixel across and down, and counts those whose red, green and blue
    // differences from the colour add up to less than 30.
    auto countNear = [&] (juce::Colour c, int y0, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; y += 2)
            for (int x = 0; x < image.getWidth(); x += 2)
            {
                const auto p = image.getPixelAt (x, y);
                n += std::abs (p.getRed() - c.getRed()) + std::abs (p.getGreen() - c.getGreen()) + std::abs (p.getBlue() - c.getBlue()) < 30;
            }
        return n;
    };
    // Rows 130 to 630 cover the spectra and rows 700 to 940 the bars; each region needs a minimum
    // number of pixels close to the colour.
    EXPECT_GT (countNear (juce::Colour (0xffe4572e), 130, 630), 200);
    EXPECT_GT (countNear (juce::Colour (0xff4f9d3a), 700, 940), 50);
}

TEST_F (MatchTool, FailuresPrintTheApplicationsMessagesAndExitNonZero)
{
    ASSERT_EQ (generated.status, 0);
    {
        // 13000 samples: shorter than the engine takes as a track, and than a training needs.
        juce::AudioBuffer<float> b (1, 13000);
        // 13000 samples at 44100 Hz last about 0.29 s, under the 0.56 s that the expected message
        // gives as the least length.
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.3f * (float) std::sin (i * 0.05));
        writeWav (file ("tooshort.wav"), b, 44100.0);
        // Two channels of 5 seconds at 48 kHz, all zero, used once as a reference and once as a
        // playing file.
        juce::AudioBuffer<float> silence (2, 5 * 48000);
        silence.clear();
        writeWav (file ("silence.wav"), silence, 48000.0);
    }
    file ("notaudio.wav").replaceWithText ("just some words");
    {
        // 15 minutes and a second: a second of tone, then a hole that costs nothing on disk.
        constexpr int seconds = 901;
        // The header declares mono, 16-bit, 44100 Hz data of 901 seconds, at 88200 bytes a second
        // (44100 samples of 2 bytes each).
        auto data = testaudio::wavHeader (1, 1, 44100, 16, (uint32_t) (seconds * 88200));
        for (int i = 0; i < 44100; ++i)
        {
            const auto v = (int16_t) (8000.0 * std::sin (i * 0.05));
            data.append (&v, 2);
        }
        ASSERT_TRUE (file ("long.wav").replaceWithData (data.getData(), data.getSize()));
        // truncate extends the file with zeros out to the size the header declares, 44 + 901 *
        // 88200 bytes, so only the first second of tone is actually written.
        ASSERT_EQ (::truncate (path ("long.wav").toRawUTF8(), 44 + (off_t) seconds * 88200), 0);
    }

    const juce::String tooShort = "Track import error: Error in importing the selected track. It is too short: a track must be at least 0.56 seconds long.";
    const juce::String unreadable = "Track import error: Error in importing the selected track. It is not an audio file this application can read: "
                                    "choose a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file.";
    const juce::String silent = "Track import error: Error in importing the selected track. It is silent: there is no sound in it to match.";
    const juce::String trainingError = "Model computation error: Error in computing the Quorvana model. Try recording your playing at a higher volume and for more time.";
    const juce::String exportError = "Model export error: The model file could not be written. ";
    // A folder where the model file would go, and a FIFO as the name typed.
    ASSERT_TRUE (file ("X.vivod").createDirectory());
    file ("X.vivod").getChildFile ("inside").replaceWithText ("kept");
    // mkfifo fails on a name that already exists, so it is called only when the pipe is not there
    // yet.
    if (! file ("pipe").exists())
        ASSERT_EQ (::mkfifo (path ("pipe").toRawUTF8(), 0600), 0);
    // Output paths that cannot be written are refused before the training starts.
    struct Case { juce::StringArray args; int status; juce::String message; bool beforeTraining = false; };
    // The status is 1 for failures while reading, training or writing and 2 for bad options; the
    // fourth member marks output cases that must be refused before any training output.
    const Case cases[] = {
        { { "--reference", path ("missing.wav"), "--playing", path ("playing.wav") }, 1, "No such file: " + path ("missing.wav") },
        { { "--reference", path ("tooshort.wav"), "--playing", path ("playing.wav") }, 1, tooShort },
        { { "--reference", path ("notaudio.wav"), "--playing", path ("playing.wav") }, 1, unreadable },
        { { "--reference", path ("silence.wav"), "--playing", path ("playing.wav") }, 1, silent },
        { { "--reference", path ("reference.wav"), "--playing", path ("silence.wav") }, 1, "Silent take: Nothing reached the input" },
        { { "--reference", path ("reference.wav"), "--playing", path ("silence.wav") }, 1, "Warning: the playing file is silent, below -40 dBFS" },
        { { "--reference", path ("reference.wav"), "--playing", path ("tooshort.wav") }, 1, trainingError },
        { { "--reference", path ("reference.wav"), "--playing", path ("notaudio.wav") }, 1, "Cannot read the playing file" },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--region", "2:60" }, 2, "ends after the reference track" },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--region", "2:1" }, 2, "--region wants START:END" },
        // A reference past 15 minutes is cut there, and the tool says so before it refuses a region past the cut.
        { { "--reference", path ("long.wav"), "--playing", path ("playing.wav"), "--region", "950:960" }, 2,
          "Warning: The track was cut at 15:00 (900 s): a reference track can be at most that long, and the rest of it was left out." },
        { { "--reference", path ("long.wav"), "--playing", path ("playing.wav"), "--region", "950:960" }, 2,
          "950:960 ends after the reference track (900 s, where it was cut)" },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--category", "metal" }, 2, "--category is clean, crunch or lead" },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--export", path ("nofolder.txt/amp") }, 1,
          exportError + path ("nofolder.txt/amp.vivod") + ": no file can be created there", true },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--export", path ("X") }, 1,
          exportError + path ("X.vivod") + ": a folder, not a file", true },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--export", path ("pipe") }, 1,
          exportError + path ("pipe") + ": exists and is not a regular file", true },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--dump-table", path ("X.vivod") }, 1,
          "Cannot write the table to " + path ("X.vivod") + ": a folder, not a file", true },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--render", path ("pipe") }, 1,
          "Cannot write the rendering to " + path ("pipe") + ": exists and is not a regular file", true },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--report", path ("X.vivod") }, 1,
          "Cannot write the report to " + path ("X.vivod") + ": a folder, not a file", true },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--plot", path ("nofolder.txt/p.png") }, 1,
          "Cannot write the plot to " + path ("nofolder.txt/p.png") + ": no file can be created there", true },
        { { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"), "--fit", "best" }, 2, "--fit is classic, refined or tone" },
    };
    // Written after the table is built but before any run, so by then "nofolder.txt" is a plain
    // file and no path under it can be created.
    file ("nofolder.txt").replaceWithText ("a file where the export wants a folder");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runProgram (VQ_MATCH_TOOL, c.args, *dir);
        EXPECT_EQ (r.status, c.status);
        EXPECT_TRUE (r.err.contains (c.message)) << r.err;
        // Option errors whose message starts with "--" also have to print the usage text.
        if (c.status == 2 && c.message.startsWith ("--"))
            EXPECT_TRUE (r.err.contains ("Usage:"));
        if (c.beforeTraining)
            EXPECT_FALSE (r.err.contains ("Training [")) << r.err;
        // No case may print the line that reports a written model.
        EXPECT_FALSE (r.out.contains ("Model:"));
    }
    // The folder in the model's place and the file inside it are left as they were.
    EXPECT_EQ (file ("X.vivod").getChildFile ("inside").loadFileAsString(), "kept");
    EXPECT_FALSE (file ("pipe.vivod").exists());

    const auto help = runProgram (VQ_MATCH_TOOL, { "--help" }, *dir);
    EXPECT_EQ (help.status, 0);
    // Help and version both exit 0 and print to stdout, unlike the failures above.
    EXPECT_TRUE (help.out.contains ("--dump-table FILE"));
    const auto version = runProgram (VQ_MATCH_TOOL, { "--version" }, *dir);
    EXPECT_EQ (version.status, 0);
    EXPECT_TRUE (version.out.startsWith ("quorvana-match 0.")) << version.out;
    EXPECT_TRUE (version.out.contains ("GPL-3.0-or-later")) << version.out;
}

// A playing file far below a guitar's level still trains, with a word about its level first.
TEST_F (MatchTool, WarnsOfAPlayingFileBelowMinus40dBFS)
{
    ASSERT_EQ (generated.status, 0);
    auto playing = readAudio (file ("playing.wav"));
    // The playing file's peak over all its channels, the value each gain below is scaled from.
    const float peak = playing.buffer.getMagnitude (0, playing.buffer.getNumSamples());
    // One level below the -40 dBFS threshold, which should be warned about, and one above it,
    // which should not.
    const struct { float peakDb; bool warned; } cases[] = { { -46.0f, true }, { -39.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peakDb);
        auto quiet = playing.buffer;
        // The gain is the target level over the present peak: for -46 dB, 10^(-46/20) ≈ 0.00501
        // divided by the peak brings the new peak to that level.
        quiet.applyGain (std::pow (10.0f, c.peakDb / 20.0f) / peak);
        writeWav (file ("quiet.wav"), quiet, playing.rate);

        MatchOptions o;
        o.reference = file ("reference.wav");
        o.playing = file ("quiet.wav");
        o.threads = 2;
        std::ostringstream out, err;
        // This overload takes no processor; either way the training has to succeed, with the only
        // difference being whether a warning appears.
        EXPECT_EQ (runMatchJob (o, out, err), 0) << err.str();
        const juce::String text (err.str());
        // The level is the converted signal's peak, which the rate conversion moves by a tenth of a dB or so.
        EXPECT_EQ (text.contains ("Warning: the playing file peaks at -46.") || text.contains ("Warning: the playing file peaks at -45.9"),
                   c.warned) << text;
        EXPECT_EQ (text.contains ("dBFS, below -40 dBFS"), c.warned) << text;
        // At -39 dBFS no line containing "Warning" may appear, not just the level warning.
        EXPECT_EQ (text.contains ("Warning"), c.warned) << text;
    }
}

TEST_F (MatchTool, AFullDiskFailsTheWriteAndKeepsTheOlderFile)
{
    ASSERT_EQ (generated.status, 0);
    // The rendering gets room for its samples but not its header, so the disk fills before its
    // last samples are out.
    const auto playing = readAudio (file ("playing.wav"));
    // The byte count of the playing file's samples as 32-bit floats over all its channels, so the
    // limit allows the samples but not the header in addition.
    const auto renderSamples = (rlim_t) playing.buffer.getNumSamples() * (rlim_t) playing.channels * sizeof (float);
    // Each row names the option, the name given to it, the file it writes, the size limit, the
    // start of the expected error and the line printed only on success.
    struct Case { const char* option; const char* name; const char* written; rlim_t limit; juce::String message; const char* successLine; };
    const Case cases[] = {
        { "--export", "older", "older.vivod", 8192, "Model export error: The model file could not be written. ", "Model:" },
        { "--dump-table", "older.f32", "older.f32", 1 << 20, "Cannot write the table to ", "Table:" },
        { "--report", "older.json", "older.json", 8192, "Cannot write the report to ", "Report:" },
        { "--render", "older.wav", "older.wav", renderSamples, "Cannot render to ", "Rendering:" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.option);
        // Put in place before the run; after the failure it must still hold this text, so a failed
        // write leaves the earlier file as it was.
        file (c.written).replaceWithText ("an older file");
        ProgramRun r;
        {
            // The limit and the ignored SIGXFSZ last only for this block, which covers the child
            // the shell starts; both are back in place before the checks read any files.
            FileSizeLimit disk (c.limit);
            // Setting the limit can fail, and without it the run would simply succeed, so the test
            // stops here in that case.
            ASSERT_TRUE (disk.applied);
            r = runProgram (VQ_MATCH_TOOL, { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"),
                                             c.option, path (c.name) }, *dir);
        }
        EXPECT_EQ (r.status, 1) << r.err;
        // The message has to name the file actually written, for example older.vivod for the
        // export given "older".
        EXPECT_TRUE (r.err.contains (c.message + path (c.written) + ": the write failed")) << r.err;
        EXPECT_FALSE (r.out.contains (c.successLine)) << r.out;
        EXPECT_EQ (file (c.written).loadFileAsString(), "an older file");
    }
}

// Each run plans its transforms afresh, and the table's cells are shared out among the threads;
// neither may show in the model.
TEST_F (MatchTool, SameInputGivesTheSameModelAcrossRunsAndThreadCounts)
{
    ASSERT_EQ (generated.status, 0);
    // Index 0 holds the outputs of the one-thread run and index 1 those of the two-thread run.
    juce::MemoryBlock models[2], tables[2];
    for (int run = 0; run < 2; ++run)
    {
        const juce::String name = "same" + juce::String (run);
        const auto r = runProgram (VQ_MATCH_TOOL, { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"),
                                                    "--export", dir->getChildFile (name).getFullPathName(),
                                                    "--dump-table", dir->getChildFile (name + ".f32").getFullPathName(),
                                                    "--threads", run == 0 ? "1" : "2" }, *dir);
        ASSERT_EQ (r.status, 0) << r.err;
        ASSERT_TRUE (dir->getChildFile (name + ".vivod").loadFileAsData (models[run]));
        ASSERT_TRUE (dir->getChildFile (name + ".f32").loadFileAsData (tables[run]));
    }
    auto differingBytes = [] (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        // When the sizes differ, the larger size is returned as the count, so a shorter file can
        // never count as equal.
        if (a.getSize() != b.getSize())
            return (int) std::max (a.getSize(), b.getSize());
        int n = 0;
        for (size_t i = 0; i < a.getSize(); ++i)
            n += a[i] != b[i];
        return n;
    };
    EXPECT_EQ (models[0].getSize(), (size_t) vivod::fileSize);
    EXPECT_EQ (differingBytes (models[0], models[1]), 0);
    EXPECT_EQ (differingBytes (tables[0], tables[1]), 0);
}

// A FLAC whose header claims ten times the frames it holds is rendered as far as it holds audio.
TEST_F (MatchTool, RendersAPlayingFileOnlyAsFarAsItHoldsAudio)
{
    ASSERT_EQ (generated.status, 0);
    const auto playing = readAudio (file ("playing.wav"));
    const auto honest = file ("honest.flac");
    // A 16-bit FLAC of the playing audio; its header first has to state the true sample count, so
    // the edit that follows is the only difference.
    ASSERT_TRUE (testaudio::writeAudio (honest, playing.buffer, playing.rate, 16));
    juce::MemoryBlock data;
    ASSERT_TRUE (honest.loadFileAsData (data));
    ASSERT_EQ (testaudio::flacTotalSamples (data), (uint64_t) playing.buffer.getNumSamples());
    // The header now claims ten times the frames while the audio data is left as it was.
    ASSERT_TRUE (testaudio::setFlacTotalSamples (data, 10 * (uint64_t) playing.buffer.getNumSamples()));
    file ("liar.flac").replaceWithData (data.getData(), data.getSize());

    const auto r = runProgram (VQ_MATCH_TOOL, { "--reference", path ("reference.wav"), "--playing", path ("liar.flac"),
                                                "--render", path ("liar-wet.wav") }, *dir);
    ASSERT_EQ (r.status, 0) << r.err;
    // The tool has to report 6 seconds used and render exactly as many samples as the file really
    // holds.
    EXPECT_TRUE (r.out.contains ("(6 s used)")) << r.out;
    EXPECT_EQ (readAudio (file ("liar-wet.wav")).buffer.getNumSamples(), playing.buffer.getNumSamples());
}

// A FIFO as either input is refused at once, with the message any unreadable file gets. The
// runs are bounded so that a regression fails here instead of stalling the suite.
TEST_F (MatchTool, RefusesInputsThatAreNotRegularFiles)
{
    ASSERT_EQ (generated.status, 0);
    const auto fifo = file ("pipe.wav");
    // Removed first because the save-again test or an earlier case may have left a file by this
    // name, and mkfifo needs the name free.
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case { const char* reference; const char* playing; juce::String message; };
    const Case cases[] = {
        { "pipe.wav", "playing.wav", "Track import error" },
        { "reference.wav", "pipe.wav", "Cannot read the playing file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // Run through timeout with a limit of 60 seconds; if a run hangs on the FIFO, timeout ends
        // it with its own exit code, so the status check fails instead of the suite stalling.
        const auto r = runProgram ("/usr/bin/timeout", { "60", VQ_MATCH_TOOL, "--reference", path (c.reference),
                                                         "--playing", path (c.playing) }, *dir);
        EXPECT_EQ (r.status, 1);
        EXPECT_TRUE (r.err.contains (c.message)) << r.err;
    }
}

// A saved model saved again keeps its reference and region, or takes the ones given; a region
// is applied or refused, never dropped.
TEST_F (MatchTool, ASavedModelSavedAgainKeepsOrTakesItsReference)
{
    ASSERT_EQ (generated.status, 0);
    // A copy of the reference under its own name, so the saved model points to a file this test
    // can delete at the end.
    ASSERT_TRUE (file ("reference.wav").copyFileTo (file ("ours.wav")));
    // The model is trained with region 1:5 seconds, stored as samples 44100 to 220500, which is
    // what the first row below expects to keep.
    const auto trained = runProgram (VQ_MATCH_TOOL, { "--reference", path ("ours.wav"), "--region", "1:5", "--playing", path ("playing.wav"),
                                                      "--save-model", path ("ours.vqs"), "--threads", "2" }, *dir);
    ASSERT_EQ (trained.status, 0) << trained.err;
    // Reads a saved file and decodes it, flagging a failure when it cannot be loaded or decoded;
    // the returned state is whatever decodeState left.
    auto savedIn = [] (const juce::File& f)
    {
        juce::MemoryBlock b;
        SavedState s;
        EXPECT_TRUE (f.loadFileAsData (b));
        EXPECT_EQ (decodeState (b.getData(), b.getSize(), s), StateError::none);
        return s;
    };
    const auto ours = file ("ours.wav"), other = file ("reference.wav");
    // The reference again with a quieter, later copy of itself on the right.
    const auto stereo = file ("stereo.wav");
    {
        // The second argument hands the input stream to the reader, which deletes it along with
        // itself.
        std::unique_ptr<juce::AudioFormatReader> mono (juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (other), true));
        ASSERT_NE (mono, nullptr);
        juce::AudioBuffer<float> b (2, (int) mono->lengthInSamples);
        mono->read (&b, 0, b.getNumSamples(), 0, true, false);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (1, i, 0.5f * b.getSample (0, (i + 10000) % b.getNumSamples()));
        std::unique_ptr<juce::AudioFormatWriter> w (juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (stereo), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (w, nullptr);
        ASSERT_TRUE (w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()));
    }
    // Each row saves to its last argument, or fails with its message.
    struct Row
    {
        // Arguments added after "--model ours.vqs"; when a row has no message, its last argument
        // is the saved file checked below.
        juce::StringArray args;
        int status;
        // The file the saved model must name, with its path, size and modification time compared
        // below.
        juce::File reference;
        // The expected region in samples at 44100 Hz, for example 2:3 seconds giving 88200 and
        // 132300.
        int32_t start, end;
        // When set, the run has to fail with this text on stderr and nothing is decoded.
        const char* message = nullptr;
        // The demo's reference is stereo with the same sound on both sides: the first channel stays.
        const char* printed = "Channel: left (auto)\n";
        vq::ChannelChoice channel = vq::ChannelChoice::left;
        bool automatic = true;
    };
    const Row rows[] = {
        { { "--save-model", path ("kept.vqs") }, 0, ours, 44100, 220500 },
        { { "--reference", path ("reference.wav"), "--region", "2:3", "--save-model", path ("other.vqs") }, 0, other, 88200, 132300 },
        { { "--reference", path ("reference.wav"), "--save-model", path ("whole.vqs") }, 0, other, 0, 6 * 44100 },
        { { "--region", "2:3", "--save-model", path ("moved.vqs") }, 0, ours, 88200, 132300 },
        { { "--region", "2:60", "--save-model", path ("never.vqs") }, 2, {}, 0, 0, "ends after the reference track" },
        { { "--region", "2:3", "--export", path ("never") }, 2, {}, 0, 0, "--region with --model only changes the saved model" },
        { { "--reference", path ("reference.wav"), "--render", path ("never.wav"), "--playing", path ("playing.wav") }, 2, {}, 0, 0,
          "--reference with --model only changes the saved model" },
        { { "--reference", path ("stereo.wav"), "--channel", "right", "--region", "1:5", "--save-model", path ("right.vqs") }, 0, stereo,
          44100, 220500, nullptr, "Channel: right\n", vq::ChannelChoice::right, false },
        // The estimate's choice: the left holds the louder copy, so nothing moves it off the first channel.
        { { "--reference", path ("stereo.wav"), "--save-model", path ("auto.vqs") }, 0, stereo, 0, 6 * 44100,
          nullptr, "Channel: left (auto)\n" },
        // The saved reference read again as another signal of it keeps its region.
        { { "--model", path ("right.vqs"), "--channel", "mid", "--save-model", path ("mid.vqs") }, 0, stereo, 44100, 220500,
          nullptr, "Channel: mid\n", vq::ChannelChoice::mid, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.args.joinIntoString (" "));
        juce::StringArray args;
        // Most rows start from the trained model; the check skips rows that already name one.
        if (! row.args.contains ("--model"))
            args.addArray ({ "--model", path ("ours.vqs") });
        args.addArray (row.args);
        const auto r = runProgram (VQ_MATCH_TOOL, args, *dir);
        EXPECT_EQ (r.status, row.status) << r.err;
        if (row.message != nullptr)
        {
            EXPECT_TRUE (r.err.contains (row.message)) << r.err;
            continue;
        }
        const auto s = savedIn (juce::File (row.args[row.args.size() - 1]));
        EXPECT_EQ (s.trackPath, row.reference.getFullPathName());
        EXPECT_EQ (s.trackSize, row.reference.getSize());
        // The modification time is compared in milliseconds, so a saved reference records when the
        // file was last changed.
        EXPECT_EQ (s.trackModified, row.reference.getLastModificationTime().toMilliseconds());
        EXPECT_EQ (s.regionStart, row.start);
        EXPECT_EQ (s.regionEnd, row.end);
        EXPECT_EQ (s.trackChannel, row.channel);
        EXPECT_EQ (s.trackChannelAutomatic, row.automatic);
        // The channel line is required only when an option that can change it is given.
        if (row.args.contains ("--reference") || row.args.contains ("--channel") || row.args.contains ("--region"))
            EXPECT_TRUE (r.out.contains (row.printed)) << r.out;
    }
    // No row that failed may have left a saved model or an export behind.
    EXPECT_FALSE (file ("never.vqs").exists());
    EXPECT_FALSE (file ("never.vivod").exists());

    // Its reference gone: saved again it still names it; a region cannot be checked against it.
    const auto size = ours.getSize();
    ASSERT_TRUE (ours.deleteFile());
    const auto kept = runProgram (VQ_MATCH_TOOL, { "--model", path ("ours.vqs"), "--save-model", path ("kept.vqs") }, *dir);
    EXPECT_EQ (kept.status, 0) << kept.err;
    // Deleting the reference does not change what the saved model names: saving again keeps the
    // path and size it had before.
    EXPECT_EQ (savedIn (file ("kept.vqs")).trackPath, ours.getFullPathName());
    EXPECT_EQ (savedIn (file ("kept.vqs")).trackSize, size);
    // A region needs the reference track itself, so with it gone the request fails with status 2
    // and nothing is saved.
    const auto refused = runProgram (VQ_MATCH_TOOL, { "--model", path ("ours.vqs"), "--region", "2:3", "--save-model", path ("never.vqs") }, *dir);
    EXPECT_EQ (refused.status, 2);
    EXPECT_TRUE (refused.err.contains ("--region needs the reference track: " + ours.getFullPathName() + " is missing or changed")) << refused.err;
    EXPECT_FALSE (file ("never.vqs").exists());
}

// Trained once, saved as the plug-in saves its state, then used for any number of renders.
TEST_F (MatchTool, ASavedModelRendersBitForBitAndABadOneIsRefused)
{
    ASSERT_EQ (generated.status, 0);
    // The first render comes straight after the training and is the reference for each bit-for-bit
    // comparison below.
    const auto trained = runProgram (VQ_MATCH_TOOL, { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"),
                                                      "--category", "lead", "--distortion", "0.55", "--save-model", path ("tone.vqs"),
                                                      "--render", path ("first.wav"), "--threads", "2" }, *dir);
    ASSERT_EQ (trained.status, 0) << trained.err;
    EXPECT_TRUE (trained.out.contains ("Saved model: " + path ("tone.vqs"))) << trained.out;

    // No reference and no training: just the saved model and what the outputs need.
    const auto reused = runProgram (VQ_MATCH_TOOL, { "--model", path ("tone.vqs"), "--playing", path ("playing.wav"),
                                                     "--render", path ("again.wav"), "--export", path ("tone") }, *dir);
    ASSERT_EQ (reused.status, 0) << reused.err;
    // A run with --model must not train again, so no progress bar may appear.
    EXPECT_FALSE (reused.err.contains ("Training [")) << reused.err;
    EXPECT_EQ (file ("tone.vivod").getSize(), (int64_t) vivod::fileSize);
    juce::MemoryBlock first, again;
    ASSERT_TRUE (file ("first.wav").loadFileAsData (first));
    ASSERT_TRUE (file ("again.wav").loadFileAsData (again));
    // Compares the whole WAV file, header included, not only the samples.
    EXPECT_EQ (first, again);
    // The model keeps its fit and its match figures: the same line as after the training.
    const auto matchLineOf = [] (const juce::String& out)
    {
        // The first true keeps "Match: " in the result, so both lines are compared starting from
        // the same point.
        return out.fromFirstOccurrenceOf ("Match: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    };
    EXPECT_TRUE (matchLineOf (trained.out).startsWith ("Match: worst band")) << trained.out;
    EXPECT_EQ (matchLineOf (reused.out), matchLineOf (trained.out));

    // Other settings on the same model are just another render.
    const auto moved = runProgram (VQ_MATCH_TOOL, { "--model", path ("tone.vqs"), "--playing", path ("playing.wav"),
                                                    "--detail", "0.9", "--render", path ("moved.wav") }, *dir);
    ASSERT_EQ (moved.status, 0) << moved.err;
    // Only the printed setting is checked; this run's output is not compared with the first
    // render.
    EXPECT_TRUE (moved.out.contains ("Detail 0.9")) << moved.out;

    // Kept as a tone (a file of the tones folder, with its name and date), it is the same model.
    const auto kept = importTone (file ("tones"), file ("tone.vqs"), false);
    ASSERT_TRUE (kept.ok());
    const auto fromTone = runProgram (VQ_MATCH_TOOL, { "--model", kept.file.getFullPathName(), "--playing", path ("playing.wav"),
                                                       "--render", path ("from-tone.wav") }, *dir);
    ASSERT_EQ (fromTone.status, 0) << fromTone.err;
    juce::MemoryBlock fromToneRender;
    ASSERT_TRUE (file ("from-tone.wav").loadFileAsData (fromToneRender));
    EXPECT_EQ (fromToneRender, first);

    juce::MemoryBlock saved;
    ASSERT_TRUE (file ("tone.vqs").loadFileAsData (saved));
    // Values a training never makes, checksum and all: each would have exported infinities or
    // a model far louder than any trained one.
    auto edited = [&saved] (std::function<void (uint8_t* payload, uint8_t* table)> edit)
    {
        juce::MemoryBlock b (saved);
        // The tool's checks apply to the bytes after offset 20, where the payload starts: a
        // four-byte count at payload offset 40 gives the size of a variable-length part, and the
        // table starts 44 + that count + 16 bytes in.
        auto* payload = (uint8_t*) b.getData() + 20;
        int32_t pathBytes;
        std::memcpy (&pathBytes, payload + 40, 4);
        edit (payload, payload + 44 + pathBytes + 16);
        // zlib's crc32 over everything from byte 20 to the end, written at byte 16, so each edited
        // file carries a matching checksum and is refused for its values alone.
        const uint32_t crc = (uint32_t) crc32 (crc32 (0L, Z_NULL, 0), payload, (uInt) (b.getSize() - 20));
        std::memcpy ((uint8_t*) b.getData() + 16, &crc, 4);
        return b;
    };
    auto put = [] (uint8_t* at, float v) { std::memcpy (at, &v, 4); };
    // One table cell in bytes: two four-byte keys followed by firLength four-byte taps.
    constexpr size_t cellBytes = (2 + firLength) * 4;
    const char* outOfRange = "it holds values out of range";
    const struct { const char* name; juce::MemoryBlock bytes; const char* message; } bad[] = {
        { "cut.vqs", juce::MemoryBlock (saved.getData(), saved.getSize() / 2), "Cannot use the model" },
        { "text.vqs", juce::MemoryBlock ("just some text that is long enough", 34), "not a saved model" },
        { "taps.vqs", edited ([&] (uint8_t*, uint8_t* table)
          {
              for (int cell = 0; cell < vq::driveRows * vq::freqColumns; ++cell)
                  put (table + cell * cellBytes + 8 + 4 * (firLength - 10), 1.0e38f);
          }), outOfRange },
        { "trims.vqs", edited ([&] (uint8_t* payload, uint8_t*) { put (payload + 24, 1.0e30f); put (payload + 28, 1.0e30f); }), outOfRange },
        { "volume.vqs", edited ([&] (uint8_t* payload, uint8_t*) { put (payload + 16, 16.0f); }), outOfRange },
        { "keys.vqs", edited ([&] (uint8_t*, uint8_t* table)
          {
              for (int c = 1; c < vq::freqColumns; ++c)
                  put (table + c * cellBytes + 4, 60.0f + 0.001f * (float) c);
          }), outOfRange },
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.name);
        file (b.name).replaceWithData (b.bytes.getData(), b.bytes.getSize());
        // The export is the only output asked for, and it must not be written when the model is
        // refused.
        const auto r = runProgram (VQ_MATCH_TOOL, { "--model", path (b.name), "--export", path ("never") }, *dir);
        EXPECT_EQ (r.status, 1);
        EXPECT_TRUE (r.err.contains (b.message)) << r.err;
        // Every refusal names the model file, whatever the reason given after it.
        EXPECT_TRUE (r.err.contains ("Cannot use the model " + path (b.name))) << r.err;
        EXPECT_FALSE (r.out.contains ("Model:"));
        EXPECT_FALSE (file ("never.vivod").exists());
    }
}

// Every output named by a link is written through it: the link stays, the file it names is
// replaced, and nothing unfinished is left beside either.
TEST_F (MatchTool, EveryOutputFollowsALink)
{
    ASSERT_EQ (generated.status, 0);
    const auto real = dir->getChildFile ("real");
    ASSERT_TRUE (real.createDirectory());
    const char* names[] = { "wet.wav", "report.json", "tone.vqs", "table.f32", "plot.png", "amp.vivod" };
    for (const auto* name : names)
    {
        // Each real file starts as "older", five bytes, so a size over 5 shows the run replaced
        // it.
        real.getChildFile (name).replaceWithText ("older");
        // The link name is "link-" followed by the file name in the suite folder, pointing to the
        // file in "real"; true lets it replace a link left from an earlier run.
        ASSERT_TRUE (real.getChildFile (name).createSymbolicLink (dir->getChildFile (juce::String ("link-") + name), true));
    }
    const auto link = [] (const char* name) { return dir->getChildFile (juce::String ("link-") + name).getFullPathName(); };
    const auto r = runProgram (VQ_MATCH_TOOL, { "--reference", path ("reference.wav"), "--playing", path ("playing.wav"),
                                                "--render", link ("wet.wav"), "--report", link ("report.json"),
                                                "--save-model", link ("tone.vqs"), "--dump-table", link ("table.f32"),
                                                "--plot", link ("plot.png"), "--export", link ("amp.vivod") }, *dir);
    ASSERT_EQ (r.status, 0) << r.err;
    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        // The link itself has to remain a link rather than being replaced by a regular file.
        EXPECT_TRUE (dir->getChildFile (juce::String ("link-") + name).isSymbolicLink());
        EXPECT_GT (real.getChildFile (name).getSize(), 5);
    }
    EXPECT_EQ (readAudio (real.getChildFile ("wet.wav")).channels, 1);
    // Both the folder holding the links and the one holding the files are searched, without going
    // into subfolders, for names matching either pattern.
    for (const auto& f : { *dir, real })
        for (const auto& child : f.findChildFiles (juce::File::findFiles, false, "*unfinished*;*_temp*"))
            ADD_FAILURE() << "left behind: " << child.getFullPathName();
}
