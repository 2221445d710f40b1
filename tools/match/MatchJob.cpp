#include "tools/match/MatchJob.h"

#include "analysis/band_sources.h"
#include "analysis/match_figure.h"
#include "analysis/spectrum.h"
#include "analysis/training.h"
#include "editor/Messages.h"
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "engine/saved_state.h"
#include "io/AudioDecode.h"
#include "io/ModelExport.h"
#include "io/TrackImport.h"
#include "tools/match/MatchPlot.h"
#include "tools/match/MatchReport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>

namespace
{
// A bar on stderr that redraws only when the whole percentage changes; the table fitting
// reports from several threads.
struct ProgressBar
{
    std::ostream& err;
    std::mutex lock;
    int shown = -1;

    void update (float progress)
    {
        const int percent = (int) std::lround (std::clamp (progress, 0.0f, 1.0f) * 100.0f);
        std::lock_guard<std::mutex> l (lock);
        if (percent == shown)
            return;
        shown = percent;
        const int filled = percent * 40 / 100;
        err << "\rTraining [" << std::string ((size_t) filled, '#') << std::string ((size_t) (40 - filled), ' ') << "] "
            << percent << "%" << std::flush;
    }

    void finish()
    {
        std::lock_guard<std::mutex> l (lock);
        if (shown >= 0)
            err << "\n" << std::flush;
    }
};

// The engine's pending notice in the words the application's popup would use.
bool printPendingNotice (Quorvana& model, std::ostream& err)
{
    Popup p;
    uint32_t detail = 0;
    const auto notice = model.notices.take (&detail);
    if (! popupFor (notice, p, detail))
        return false;
    err << p.title << ": " << p.content << "\n";
    return true;
}

// A playing file far below a guitar's usual level (a wrong channel, an input gain left at
// zero) still trains, on little more than noise: say so before the training starts.
constexpr float quietPlayingDb = -40.0f;

void warnIfQuiet (const DecodedSignal& playing, std::ostream& err)
{
    float peak = 0.0f;
    for (int i = 0; i < playing.count; ++i)
        peak = std::max (peak, std::abs (playing.samples[(size_t) i]));
    if (peak >= std::pow (10.0f, quietPlayingDb / 20.0f))
        return;
    err << "Warning: the playing file "
        << (peak > 0.0f ? "peaks at " + juce::String (20.0f * std::log10 (peak), 1).toStdString() + " dBFS" : std::string ("is silent"))
        << ", below " << quietPlayingDb << " dBFS: the model would be trained on very little signal."
        << " Record with more input gain.\n";
}

std::string path (const juce::File& f)
{
    return f.getFullPathName().toStdString();
}

// Why a file was not written, with the system's own words where it gave a reason.
std::string whyNotWritten (const FileWriteResult& r)
{
    const std::string system = r.systemError != 0 ? " (" + std::generic_category().message (r.systemError) + ")" : "";
    switch (r.error)
    {
        case FileWriteError::none:          break;
        case FileWriteError::noName:        return "no file name";
        case FileWriteError::isDirectory:   return "a folder, not a file";
        case FileWriteError::notRegular:    return "exists and is not a regular file";
        case FileWriteError::cannotCreate:  return "no file can be created there" + system;
        case FileWriteError::writeFailed:   return "the write failed" + system;
        case FileWriteError::wrongSize:     return "the written file has the wrong size";
        case FileWriteError::cannotReplace: return "the file could not be replaced" + system;
    }
    return "written";
}

// The export's failure in the popup's words, then the file it is about and why.
void printExportFailure (const juce::File& chosen, const FileWriteResult& r, std::ostream& err)
{
    const auto given = checkWriteTarget (chosen).error;
    const bool givenNameRefused = given == FileWriteError::isDirectory || given == FileWriteError::notRegular;
    err << vq::text::exportErrorTitle << ": " << vq::text::exportError << " "
        << path (givenNameRefused ? chosen : modelFileFor (chosen)) << ": " << whyNotWritten (r) << "\n";
}
} // namespace

FileWriteResult writeTableDump (const Quorvana& model, const juce::File& file)
{
    juce::MemoryOutputStream data ((size_t) vq::driveRows * vq::freqColumns * (firLength + 2) * 4);
    for (int m = 0; m < vq::driveRows; ++m)
        for (int n = 0; n < vq::freqColumns; ++n)
        {
            const auto& cell = model.modelTable[m][n];
            data.writeFloat (cell.driveKey);   // little-endian on every machine
            data.writeFloat (cell.freqKey);
            for (float tap : cell.firTaps)
                data.writeFloat (tap);
        }
    return writeFileAtomically (file, data.getData(), data.getDataSize());
}

RenderResult renderThroughProcessor (NewProjectAudioProcessor& processor, const juce::File& input, const juce::File& output,
                                     int block)
{
    const RenderResult unreadable { false, {} };
    const RenderResult writeFailed { true, { FileWriteError::writeFailed, 0 } };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = createRegularFileReader (formats, input);
    const int64_t length = reader != nullptr ? decodableLength (*reader) : 0;
    if (reader == nullptr || ! readerHeaderIsSane (*reader, length))
        return unreadable;

    const double rate = reader->sampleRate;
    const int channels = std::min (2, (int) reader->numChannels);
    block = std::clamp (block, 1, maxRenderBlock);

    // Written beside the target and moved over it at the end, so the input may be the output; a
    // link is followed, as for every other output.
    PendingFile pending (output);
    if (! pending.result().ok())
        return { true, pending.result() };
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (pending.file());
        if (! stream->openedOk())
            return { true, { FileWriteError::cannotCreate, 0 } };
        writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));
        if (writer == nullptr)
            return writeFailed;
        stream.release();
    }

    prepareForDevice (processor, rate, block);

    // Read and rendered a whole number of device blocks at a time, so the result does not
    // depend on the chunk size.
    const int chunk = std::max (1, 65536 / block) * block;
    juce::AudioBuffer<float> buffer (2, chunk);
    for (int64_t position = 0; position < length; position += chunk)
    {
        const int n = (int) std::min<int64_t> (chunk, length - position);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        // A guarded input that stopped giving bytes leaves the reader filling in silence.
        if (! reader->read (buffer.getArrayOfWritePointers(), channels, position, n)
            || (guardedInputOf (*reader) != nullptr && guardedInputOf (*reader)->isCut()))
            return unreadable;
        for (int c = 0; c < 2; ++c)
        {
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (x[i]))
                    x[i] = 0.0f;
        }
        renderInBlocks (processor, buffer, block);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return writeFailed;
    }
    writer.reset();

    // The header and the last buffered bytes go out as the writer closes, unchecked: the file
    // must read back whole before it replaces anything.
    std::unique_ptr<juce::AudioFormatReader> check (wav.createReaderFor (new juce::FileInputStream (pending.file()), true));
    if (check == nullptr || decodableLength (*check) != length || (int) check->numChannels != channels)
        return writeFailed;
    check.reset();
    return { true, pending.commit() };
}

// The reference, exactly as the application imports it, as the track the session names.
// A concrete channel that a saved session's estimate chose is still named as the estimate's.
bool importReference (const juce::File& reference, vq::ChannelChoice channel, bool chosenAutomatically,
                      NewProjectAudioProcessor& processor, std::ostream& out, std::ostream& err)
{
    Quorvana& model = processor.model;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    ImportDetail detail;
    const auto imported = importTrackFile (formats, reference, &model, {}, &detail, channel);
    postImportResult (model.notices, imported, detail);
    if (imported != ImportResult::loaded)
    {
        if (! printPendingNotice (model, err))
            err << "Cannot import " << path (reference) << "\n";
        return false;
    }
    model.notices.take();   // the category question: --category answers it, or the saved model has
    if (detail.cutAt != 0)
        err << "Warning: " << trackCutText ((uint32_t) detail.cutAt) << "\n";
    const bool automatic = detail.stereo && (channel == vq::ChannelChoice::automatic || chosenAutomatically);
    processor.loadTrackThread.setLoadedTrack ({ reference, reference.getSize(), reference.getLastModificationTime().toMilliseconds(),
                                                detail.channel, automatic, detail.stereo });
    if (detail.stereo)
        out << "Channel: " << vq::channelChoiceName (detail.channel) << (automatic ? " (auto)" : "") << "\n";
    else
        out << "Channel: mono\n";
    return true;
}

// --region auto: the stretch of the track where the guitar is most exposed, as whole seconds.
void chooseExposedRegion (const MatchOptions& o, Quorvana& model, std::ostream& out)
{
    const int trackLength = model.trackLength.load();
    const int seconds = std::max (1, (int) std::lround (o.autoSeconds));
    std::vector<float> exposure;
    {
        std::lock_guard<std::mutex> trackGuard (model.trackLock);
        exposure = guitarExposure (model.track, trackLength);
    }
    const int start = bestExposedStart (exposure, seconds);
    const int end = std::min (trackLength, (start + seconds) * vq::internalRate);
    model.setRegion (std::min (start * vq::internalRate, end), end);
    double mean = 0.0;
    for (int i = start; i < std::min ((int) exposure.size(), start + seconds); ++i)
        mean += exposure[(size_t) i] / seconds;
    out << "Region auto: " << start << " to " << end / (double) vq::internalRate << " s, where the guitar is most exposed ("
        << juce::roundToInt (100.0 * mean) << " % of the power its own)\n";
}

// What plays with the guitar in the chosen region, in the window's words; nothing for a guitar alone.
void printRegionContent (Quorvana& model, std::ostream& out)
{
    std::lock_guard<std::mutex> trackGuard (model.trackLock);
    const int length = model.trackLength.load();
    const int s = std::clamp (model.regionStart.load(), 0, length), e = std::clamp (model.regionEnd.load(), s, length);
    if (model.track == nullptr || e - s < fftSize * 2)
        return;
    std::vector<float> power (spectrumSize);
    SpectrumWork work;
    averagePowerSpectrum (work, model.track, 1.0f, s, e, power.data(), nullptr);
    const auto words = regionContentText (separateGuitar (model.track + s, e - s, power.data()));
    if (words.isNotEmpty())
        out << "Region: " << words << "\n";
}

// --region on the imported reference: 0, or 2 when it ends after the track.
int applyRegion (const MatchOptions& o, Quorvana& model, std::ostream& err)
{
    const int trackLength = model.trackLength.load();
    const double trackSeconds = trackLength / (double) vq::internalRate;
    if (o.regionAuto)
    {
        chooseExposedRegion (o, model, err);
        return 0;
    }
    if (o.regionEnd > trackSeconds + 0.5 / vq::internalRate)
    {
        err << "--region " << o.regionStart << ":" << o.regionEnd << " ends after the reference track ("
            << trackSeconds << " s" << (trackLength >= vq::trackCapacity ? ", where it was cut" : "") << ")\n";
        return 2;
    }
    model.setRegion ((int) std::lround (o.regionStart * vq::internalRate),
                     std::min (trackLength, (int) std::lround (o.regionEnd * vq::internalRate)));
    return 0;
}

// Imports the reference and the recording and trains, as the application does; 0 when a model
// is ready, else the exit status. The recording stays in `recording` for the plot.
int trainFromFiles (const MatchOptions& o, NewProjectAudioProcessor& processor, DecodedSignal& recording,
                    double& trainingSeconds, std::ostream& out, std::ostream& err)
{
    Quorvana& model = processor.model;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (! importReference (o.reference, o.channel, false, processor, out, err))
        return 1;
    model.distortionCategory = o.category;

    const int trackLength = model.trackLength.load();
    const double trackSeconds = trackLength / (double) vq::internalRate;
    if (o.hasRegion)
        if (const int refused = applyRegion (o, model, err); refused != 0)
            return refused;

    // The recording, as the live input reaches the model: channels 0 and 1 summed, at 44.1 kHz.
    auto reader = createRegularFileReader (formats, o.playing);
    if (reader == nullptr || decodeToInternalRate (*reader, true, vq::recordingCapacity, {}, recording) != DecodeStatus::done)
    {
        err << "Cannot read the playing file " << path (o.playing) << ": not an audio file this build decodes\n";
        return 1;
    }
    reader.reset();
    warnIfQuiet (recording, err);
    model.loadRecording (recording.samples.get(), recording.count);

    ProgressBar bar { err, {}, -1 };
    TrainingOptions training;
    training.threads = o.threads;
    training.fit = o.fit;
    training.onProgress = [&bar] (float p) { bar.update (p); };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = runTrainingJob (model, training);
    bar.finish();
    trainingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    if (outcome != TrainingOutcome::trained)
    {
        if (! printPendingNotice (model, err))
            err << "Training did not finish\n";
        return 1;
    }

    out << "Reference: " << path (o.reference) << " (" << trackSeconds << " s), region "
        << model.regionStart.load() / (double) vq::internalRate << " to " << model.regionEnd.load() / (double) vq::internalRate
        << " s, category " << categoryNames[std::clamp (o.category, 0, (int) std::size (categoryNames) - 1)] << "\n";
    printRegionContent (model, out);
    out << "Playing: " << path (o.playing) << " (" << recording.count / (double) vq::internalRate << " s used)\n";
    out << "Trained in " << trainingSeconds << " s (" << fitNames[(int) o.fit] << " fit)\n";
    // The window's words on the region's notes and what the take covered of them.
    const auto [referenceNotes, takeNotes] = model.getTrainedNotes();
    if (const auto words = registerText (referenceNotes); words.isNotEmpty())
        out << "Region notes: " << words << "\n";
    if (const auto words = coverageText (referenceNotes, takeNotes); words.isNotEmpty())
        out << "Coverage: " << words << "\n";
    return 0;
}

// A model saved by --save-model or by the plug-in, checked whole before it is used, with the
// reference and region its session names: --reference and --region replace them.
int loadSavedModel (const MatchOptions& o, NewProjectAudioProcessor& processor, std::ostream& out, std::ostream& err)
{
    Quorvana& model = processor.model;
    juce::MemoryBlock data;
    constexpr int64_t largestState = 64 * 1024 * 1024;
    const auto size = o.modelFile.getSize();
    SavedState state;
    StateError why = StateError::truncated;
    if (! isRegularFile (o.modelFile) || size > largestState || ! o.modelFile.loadFileAsData (data)
        || (why = decodeState (data.getData(), data.getSize(), state)) != StateError::none)
    {
        err << "Cannot use the model " << path (o.modelFile) << ": " << stateRefusalText (why) << "\n";
        return 1;
    }
    if (! state.modelReady)
    {
        err << "Cannot use the model " << path (o.modelFile) << ": it holds no trained model\n";
        return 1;
    }
    applyState (state, model);

    const TrackFileInfo saved { state.trackPath.isNotEmpty() && juce::File::isAbsolutePath (state.trackPath)
                                    ? juce::File (state.trackPath) : juce::File(),
                                state.trackSize, state.trackModified, state.trackChannel, state.trackChannelAutomatic };
    juce::File reference = o.reference;
    if (reference == juce::File() && (o.hasRegion || o.hasChannel))
    {
        // The region is checked against the track, so the saved one is imported, if it is still there.
        if (saved.file == juce::File() || ! saved.file.existsAsFile() || saved.file.getSize() != saved.size
            || saved.file.getLastModificationTime().toMilliseconds() != saved.modified)
        {
            err << (o.hasRegion ? "--region" : "--channel") << " needs the reference track: "
                << (saved.file == juce::File() ? std::string ("the model names none") : path (saved.file) + " is missing or changed")
                << "; give it with --reference FILE\n";
            return 2;
        }
        reference = saved.file;
    }
    if (reference == juce::File())
    {
        processor.keepReference (saved, state.regionStart, state.regionEnd, state.trackLength);
        return 0;
    }
    // The saved reference is read as the session read it, unless --channel says otherwise.
    const bool savedOne = reference == saved.file && ! o.hasChannel;
    if (! importReference (reference, savedOne ? saved.channel : o.channel, savedOne && saved.automatic, processor, out, err))
        return 1;
    if (o.hasRegion)
        return applyRegion (o, model, err);
    // The saved reference read as another signal is the same length: its region stays.
    if (reference == saved.file && state.regionEnd > state.regionStart
        && (state.trackLength == 0 || state.trackLength == model.trackLength.load()))
        model.setRegion (state.regionStart, state.regionEnd);
    return 0;
}

int runMatchJob (const MatchOptions& o, std::ostream& out, std::ostream& err)
{
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    return runMatchJob (o, *processor, out, err);
}

int runMatchJob (const MatchOptions& o, NewProjectAudioProcessor& processor, std::ostream& out, std::ostream& err)
{
    for (const auto* f : { &o.reference, &o.playing, &o.modelFile })
        if (*f != juce::File() && ! f->existsAsFile())
        {
            err << "No such file: " << path (*f) << "\n";
            return 1;
        }

    // Output paths that can never be written are refused now, not after a whole training.
    if (o.exportFile != juce::File())
        if (const auto r = checkModelTarget (o.exportFile); ! r.ok())
        {
            printExportFailure (o.exportFile, r, err);
            return 1;
        }
    for (const auto& [file, what] : { std::pair (&o.dumpFile, "the table"), std::pair (&o.renderFile, "the rendering"),
                                      std::pair (&o.saveModelFile, "the model"), std::pair (&o.reportFile, "the report"),
                                      std::pair (&o.plotFile, "the plot") })
        if (*file != juce::File())
            if (const auto r = checkWriteTarget (*file); ! r.ok())
            {
                err << "Cannot write " << what << " to " << path (*file) << ": " << whyNotWritten (r) << "\n";
                return 1;
            }

    Quorvana& model = processor.model;
    DecodedSignal recording;
    double trainingSeconds = 0.0;
    const int prepared = o.modelFile != juce::File() ? loadSavedModel (o, processor, out, err)
                                                     : trainFromFiles (o, processor, recording, trainingSeconds, out, err);
    if (prepared != 0)
        return prepared;

    if (o.hasDistortion || o.hasDetail)
    {
        const auto design = model.getPublishedDesign();
        model.setModelParameters (o.hasDistortion ? vq::driveForPosition (o.distortion) : design.driveGain,
                                  o.hasDetail ? vq::frequencyForPosition (o.detail) : design.preHighPass.frequency);
    }
    const auto design = model.getPublishedDesign();
    out << "Distortion " << vq::positionForDrive (design.driveGain) << " (drive " << design.driveGain << "), Detail "
        << vq::positionForFrequency (design.preHighPass.frequency) << " (" << design.preHighPass.frequency << " Hz)\n";

    // A model saved before the figures were kept has none: the line and the report are left out.
    MatchMap map, newPlaying;
    const bool hasFigures = model.copyMatchMap (map);
    const bool hasNewPlaying = model.copyNewPlayingMap (newPlaying);
    const auto summary = summariseMatch (map, model.fitMode.load(), trainingSeconds, design.driveGain,
                                         design.preHighPass.frequency, hasNewPlaying ? &newPlaying : nullptr);
    if (hasFigures)
        out << matchLine (summary) << "\n";

    if (o.reportFile != juce::File())
    {
        if (! hasFigures)
        {
            err << "Cannot write the report: the model " << path (o.modelFile) << " holds no match figures\n";
            return 1;
        }
        const auto json = matchReportJson (summary).toStdString();
        if (const auto r = writeFileAtomically (o.reportFile, json.data(), json.size()); ! r.ok())
        {
            err << "Cannot write the report to " << path (o.reportFile) << ": " << whyNotWritten (r) << "\n";
            return 1;
        }
        out << "Report: " << path (o.reportFile) << "\n";
    }

    if (o.plotFile != juce::File())
    {
        const auto spectra = measureMatchSpectra (processor, recording.samples.get(), recording.count);
        const auto subtitle = "The recording played through the model: " + juce::String (fitNames[(int) o.fit])
                              + " fit, Distortion " + juce::String (summary.distortion, 2) + ", Detail "
                              + juce::String (summary.detail, 2) + "   |   reference " + o.reference.getFileName() + ", playing "
                              + o.playing.getFileName()
                              // The bars show the recording the fit saw; the figure to expect on other playing beside them.
                              + (summary.newPlayingMap != nullptr
                                     ? "   |   match on new playing " + juce::String (summary.newPlaying.worstDb, 1) + " / "
                                           + juce::String (summary.newPlaying.rmsDb, 1) + " dB (worst band / RMS)"
                                     : juce::String());
        if (const auto r = writePng (drawMatchPlot (spectra, subtitle), o.plotFile); ! r.ok())
        {
            err << "Cannot write the plot to " << path (o.plotFile) << ": " << whyNotWritten (r) << "\n";
            return 1;
        }
        out << "Plot: " << path (o.plotFile) << "\n";
    }

    if (o.saveModelFile != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        if (const auto r = writeFileAtomically (o.saveModelFile, state.getData(), state.getSize()); ! r.ok())
        {
            err << "Cannot write the model to " << path (o.saveModelFile) << ": " << whyNotWritten (r) << "\n";
            return 1;
        }
        out << "Saved model: " << path (o.saveModelFile) << " (" << state.getSize() << " bytes)\n";
    }

    if (o.exportFile != juce::File())
    {
        bool failed = false;
        const bool started = exportModel (model, [&] (auto writeTo) { writeTo (o.exportFile); }, [&] (const FileWriteResult& why)
        {
            printExportFailure (o.exportFile, why, err);
            failed = true;
        });
        if (! started)
            err << vq::text::exportErrorTitle << ": " << vq::text::exportError << " " << path (modelFileFor (o.exportFile))
                << ": the model holds values that are not finite\n";
        if (failed || ! started)
            return 1;
        out << "Model: " << path (modelFileFor (o.exportFile)) << "\n";
    }

    if (o.dumpFile != juce::File())
    {
        if (const auto r = writeTableDump (model, o.dumpFile); ! r.ok())
        {
            err << "Cannot write the table to " << path (o.dumpFile) << ": " << whyNotWritten (r) << "\n";
            return 1;
        }
        out << "Table: " << path (o.dumpFile) << "\n";
    }

    if (o.renderFile != juce::File())
    {
        model.modelEnabled = o.dry ? 0 : 1;
        processor.limitOutput = ! o.noLimit;
        if (const auto r = renderThroughProcessor (processor, o.playing, o.renderFile, o.blockSize); ! r.ok())
        {
            err << "Cannot render to " << path (o.renderFile) << ": "
                << (r.inputRead ? whyNotWritten (r.write) : "the playing file cannot be read") << "\n";
            return 1;
        }
        out << "Rendering" << (o.dry ? " (dry)" : "") << ": " << path (o.renderFile) << "\n";
    }
    return 0;
}
