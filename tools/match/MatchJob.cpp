#include "tools/match/MatchJob.h"

#include "analysis/training.h"
#include "engine/PluginProcessor.h"
#include "io/AudioDecode.h"
#include "io/ModelExport.h"
#include "io/TrackImport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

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

// The popup the application would show now, as two lines on err.
bool printPendingPopup (Quorvana& model, std::ostream& err)
{
    Popup p;
    if (! model.popups.take (p))
        return false;
    err << p.title << ": " << p.content << "\n";
    return true;
}

float drivePosition (float drive)
{
    return (20.0f * std::log10 (drive) + 6.0206003f) / 102.92256f;
}

float detailPosition (float frequency)
{
    return (std::log (frequency) - 4.0943446f) / 2.9957323f;
}

std::string path (const juce::File& f)
{
    return f.getFullPathName().toStdString();
}
} // namespace

bool writeTableDump (const Quorvana& model, const juce::File& file)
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
    return file.replaceWithData (data.getData(), data.getDataSize());
}

bool renderThroughProcessor (NewProjectAudioProcessor& processor, const juce::File& input, const juce::File& output)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = createRegularFileReader (formats, input);
    const int64_t length = reader != nullptr ? decodableLength (*reader) : 0;
    if (reader == nullptr || ! readerHeaderIsSane (*reader, length))
        return false;

    const double rate = reader->sampleRate;
    const int channels = std::min (2, (int) reader->numChannels);
    constexpr int block = 512;

    // Written beside the target and moved over it at the end, so the input may be the output.
    juce::TemporaryFile temp (output);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned) channels, 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
    }

    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int64_t position = 0; position < length; position += block)
    {
        const int n = (int) std::min<int64_t> (block, length - position);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        if (! reader->read (buffer.getArrayOfWritePointers(), channels, position, n))
            return false;
        for (int c = 0; c < 2; ++c)
        {
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (x[i]))
                    x[i] = 0.0f;
        }
        processor.processBlock (buffer, midi);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }
    writer.reset();
    return temp.overwriteTargetFileWithTemporary();
}

int runMatchJob (const MatchOptions& o, std::ostream& out, std::ostream& err)
{
    auto processor = std::make_unique<NewProjectAudioProcessor>();
    return runMatchJob (o, *processor, out, err);
}

int runMatchJob (const MatchOptions& o, NewProjectAudioProcessor& processor, std::ostream& out, std::ostream& err)
{
    for (const auto* f : { &o.reference, &o.playing })
        if (! f->existsAsFile())
        {
            err << "No such file: " << path (*f) << "\n";
            return 1;
        }

    Quorvana& model = processor.model;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The reference, exactly as the application imports it.
    const auto imported = importTrackFile (formats, o.reference, &model, {});
    postImportResult (model.popups, imported);
    if (imported != ImportResult::loaded)
    {
        if (! printPendingPopup (model, err))
            err << "Cannot import " << path (o.reference) << "\n";
        return 1;
    }
    Popup question;
    model.popups.take (question);   // the category question, answered by --category
    model.distortionCategory = o.category;

    const int trackLength = model.trackLength.load();
    const double trackSeconds = trackLength / (double) vq::internalRate;
    if (o.hasRegion)
    {
        if (o.regionEnd > trackSeconds + 0.5 / vq::internalRate)
        {
            err << "--region " << o.regionStart << ":" << o.regionEnd << " ends after the reference track ("
                << trackSeconds << " s)\n";
            return 2;
        }
        model.regionStart = (int) std::lround (o.regionStart * vq::internalRate);
        model.regionEnd = std::min (trackLength, (int) std::lround (o.regionEnd * vq::internalRate));
    }

    // The recording, as the live input reaches the model: channels 0 and 1 summed, at 44.1 kHz.
    auto reader = createRegularFileReader (formats, o.playing);
    DecodedSignal recording;
    if (reader == nullptr || decodeToInternalRate (*reader, true, vq::recordingCapacity, {}, recording) != DecodeStatus::done)
    {
        err << "Cannot read the playing file " << path (o.playing) << ": not an audio file this build decodes\n";
        return 1;
    }
    reader.reset();
    std::copy (recording.samples.get(), recording.samples.get() + recording.count, model.recording);
    model.recordedSamples = recording.count;
    model.isRecording = 1;

    ProgressBar bar { err, {}, -1 };
    TrainingOptions training;
    training.threads = o.threads;
    training.onProgress = [&bar] (float p) { bar.update (p); };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = runTrainingJob (model, training);
    bar.finish();
    const double trainingSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    if (outcome != TrainingOutcome::trained)
    {
        if (! printPendingPopup (model, err))
            err << "Training did not finish\n";
        return 1;
    }

    if (o.hasDistortion || o.hasDetail)
    {
        const auto design = model.getPublishedDesign();
        model.setModelParameters (o.hasDistortion ? vq::driveForPosition (o.distortion) : design.driveGain,
                                  o.hasDetail ? vq::frequencyForPosition (o.detail) : design.preHighPass.frequency);
    }
    const auto design = model.getPublishedDesign();

    static const char* categories[] = { "clean", "crunch", "lead" };
    out << "Reference: " << path (o.reference) << " (" << trackSeconds << " s), region "
        << model.regionStart.load() / (double) vq::internalRate << " to " << model.regionEnd.load() / (double) vq::internalRate
        << " s, category " << categories[std::clamp (o.category, 0, 2)] << "\n";
    out << "Playing: " << path (o.playing) << " (" << recording.count / (double) vq::internalRate << " s used)\n";
    out << "Trained in " << trainingSeconds << " s; Distortion " << drivePosition (design.driveGain)
        << " (drive " << design.driveGain << "), Detail " << detailPosition (design.preHighPass.frequency)
        << " (" << design.preHighPass.frequency << " Hz)\n";

    if (o.exportFile != juce::File())
    {
        bool failed = false;
        exportModel (model, [&] (auto writeTo) { writeTo (o.exportFile); }, [&] { failed = true; });
        if (failed)
        {
            err << vq::exportErrorTitle << ": " << vq::exportErrorText << "\n";
            return 1;
        }
        out << "Model: " << path (modelFileFor (o.exportFile)) << "\n";
    }

    if (o.dumpFile != juce::File())
    {
        if (! writeTableDump (model, o.dumpFile))
        {
            err << "Cannot write the table to " << path (o.dumpFile) << "\n";
            return 1;
        }
        out << "Table: " << path (o.dumpFile) << "\n";
    }

    if (o.renderFile != juce::File())
    {
        model.modelEnabled = o.dry ? 0 : 1;
        if (! renderThroughProcessor (processor, o.playing, o.renderFile))
        {
            err << "Cannot render to " << path (o.renderFile) << "\n";
            return 1;
        }
        out << "Rendering" << (o.dry ? " (dry)" : "") << ": " << path (o.renderFile) << "\n";
    }
    return 0;
}
