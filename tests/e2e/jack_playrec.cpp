// End-to-end helper for the standalone application under a real JACK server.
//
//   vq-e2e playrec IN.wav OUT.wav SECONDS PLAY_PORT REC_PORT
//       plays IN.wav (mono, at the server's rate) into PLAY_PORT and records REC_PORT into OUT.wav
//   vq-e2e check IN.wav OUT.wav
//       renders IN.wav through a fresh processor (the default chain) and checks that OUT.wav is
//       that sound: same length class, same level, not silent, and not the dry input
#include "engine/PluginProcessor.h"
#include "engine/offline_render.h"
#include "../analysis/guitar_signal.h"

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
std::vector<float> readMono (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return std::vector<float> (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
}

bool writeMono (const juce::File& file, const std::vector<float>& samples, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct PlayRec
{
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    std::vector<float> play, recorded;
    std::atomic<size_t> frame { 0 };
};

int process (jack_nframes_t n, void* arg)
{
    auto& s = *static_cast<PlayRec*> (arg);
    auto* out = static_cast<float*> (jack_port_get_buffer (s.out, n));
    auto* in = static_cast<const float*> (jack_port_get_buffer (s.in, n));
    size_t f = s.frame.load();
    for (jack_nframes_t i = 0; i < n; ++i, ++f)
    {
        out[i] = f < s.play.size() ? s.play[f] : 0.0f;
        if (f < s.recorded.size())
            s.recorded[f] = in[i];
    }
    s.frame = f;
    return 0;
}

int playrec (const juce::File& inFile, const juce::File& outFile, double seconds, const char* playPort, const char* recPort)
{
    double rate = 0;
    PlayRec s;
    s.play = readMono (inFile, rate);
    if (s.play.empty())
        return std::fprintf (stderr, "cannot read %s\n", inFile.getFullPathName().toRawUTF8()), 1;

    jack_client_t* client = jack_client_open ("vq-e2e", JackNoStartServer, nullptr);
    if (client == nullptr)
        return std::fprintf (stderr, "no JACK server\n"), 1;
    const double serverRate = jack_get_sample_rate (client);
    if (std::abs (serverRate - rate) > 0.5)
        return std::fprintf (stderr, "file rate %.0f differs from server rate %.0f\n", rate, serverRate), 1;
    s.recorded.assign ((size_t) (seconds * serverRate), 0.0f);
    s.out = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    s.in = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, &s);
    if (jack_activate (client) != 0)
        return std::fprintf (stderr, "cannot activate\n"), 1;
    if (jack_connect (client, jack_port_name (s.out), playPort) != 0 || jack_connect (client, recPort, jack_port_name (s.in)) != 0)
        return std::fprintf (stderr, "cannot connect %s / %s\n", playPort, recPort), 1;

    while (s.frame.load() < s.recorded.size())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    jack_deactivate (client);
    jack_client_close (client);
    return writeMono (outFile, s.recorded, serverRate) ? 0 : 1;
}

double rms (const float* x, size_t n)
{
    double e = 0;
    for (size_t i = 0; i < n; ++i)
        e += (double) x[i] * x[i];
    return std::sqrt (e / (double) std::max<size_t> (n, 1));
}

// Best normalised correlation of b against a over lags 0..maxLag (b lags a), and its lag,
// measured on a[from .. from + length).
double bestCorrelation (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t length, int maxLag, int& lag)
{
    double best = -2;
    for (int l = 0; l <= maxLag; ++l)
    {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = from; i < from + length && i < a.size() && i + (size_t) l < b.size(); ++i)
        {
            ab += (double) a[i] * b[i + (size_t) l];
            aa += (double) a[i] * a[i];
            bb += (double) b[i + (size_t) l] * b[i + (size_t) l];
        }
        const double c = ab / std::sqrt (aa * bb + 1e-30);
        if (c > best)
            best = c, lag = l;
    }
    return best;
}

int check (const juce::File& inFile, const juce::File& recFile)
{
    double rate = 0, recRate = 0;
    auto input = readMono (inFile, rate);
    auto recorded = readMono (recFile, recRate);
    if (input.empty() || recorded.empty() || rate != recRate)
        return std::fprintf (stderr, "cannot read the files\n"), 1;

    // The sound the default chain makes of this input, rendered offline by the same processor.
    auto p = std::make_unique<NewProjectAudioProcessor>();
    prepareForDevice (*p, rate, 256);
    const auto expected = renderMono (*p, input.data(), (int) input.size(), 256);

    // The round trip through the server adds a few periods of latency; look for it.
    const size_t from = (size_t) (rate / 2), window = (size_t) rate;
    int lagModel = 0, lagDry = 0;
    const double cModel = bestCorrelation (expected, recorded, from, window, 8192, lagModel);
    const double cDry = bestCorrelation (input, recorded, from, window, 8192, lagDry);
    const size_t usable = std::min (expected.size(), recorded.size() - (size_t) lagModel);
    const double levelExpected = rms (expected.data(), usable);
    const double levelRecorded = rms (recorded.data() + lagModel, usable);
    const double levelDb = 20.0 * std::log10 (levelRecorded / (levelExpected + 1e-30));

    std::printf ("recorded %zu samples at %.0f Hz; correlation with the default chain %.4f at lag %d, with the dry input %.4f; level %+.2f dB\n",
                 recorded.size(), rate, cModel, lagModel, cDry, levelDb);
    // The application's resamplers sit at another sub-sample phase than the offline render's,
    // which costs a little correlation at high frequencies; the dry input stays far below.
    const bool ok = levelRecorded > 1e-3 && cModel > 0.95 && std::abs (levelDb) < 1.0 && cModel > cDry + 0.05
                    && usable + (size_t) rate / 2 >= input.size();
    std::printf (ok ? "end-to-end check passed\n" : "end-to-end check FAILED\n");
    return ok ? 0 : 1;
}
} // namespace

// A plucked phrase at the given rate, as the player's input.
int makeInput (const juce::File& file, double rate, double seconds)
{
    std::vector<float> x ((size_t) (rate * seconds), 0.0f);
    uint32_t seed = 3;
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 196.0, 146.83 };
    for (int i = 0; i < (int) (seconds * 4); ++i)
        testsignal::addPluck (x, { 0.25 * i, notes[i % 8], 0.3f, 1.5 }, seed, rate);
    return writeMono (file, x, rate) ? 0 : 1;
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode = argc > 1 ? argv[1] : "";
    if (mode == "playrec" && argc == 7)
        return playrec (juce::File (argv[2]), juce::File (argv[3]), std::atof (argv[4]), argv[5], argv[6]);
    if (mode == "input" && argc == 5)
        return makeInput (juce::File (argv[2]), std::atof (argv[3]), std::atof (argv[4]));
    if (mode == "check" && argc == 4)
        return check (juce::File (argv[2]), juce::File (argv[3]));
    std::fprintf (stderr, "usage: %s input OUT.wav RATE SECONDS | playrec IN.wav OUT.wav SECONDS PLAY_PORT REC_PORT | check IN.wav OUT.wav\n", argv[0]);
    return 2;
}
