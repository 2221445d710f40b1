#include "tools/match/MatchPlot.h"
#include "tools/match/PlotStyle.h"

#include "analysis/match_figure.h"
#include "analysis/smoothing.h"
#include "analysis/spectrum.h"
#include "engine/offline_render.h"

#include <algorithm>
#include <cmath>

MatchSpectra measureMatchSpectra (NewProjectAudioProcessor& processor, const float* recording, int count)
{
    auto& model = processor.model;
    MatchSpectra s;
    s.reference.assign (model.referenceSpectrum, model.referenceSpectrum + spectrumSize);
    s.dry.resize (spectrumSize);
    s.matched.resize (spectrumSize);
    SpectrumWork work;
    // As the training looks at the recording: without 8192 samples at either end.
    averagePowerSpectrum (work, recording, model.inputTrim.load(), 8192, count - 8192, s.dry.data(), nullptr);

    const int wasEnabled = model.modelEnabled.load();
    model.modelEnabled = 1;
    prepareForDevice (processor, 44100.0, 512);
    const auto output = renderMono (processor, recording, count, 512);
    model.modelEnabled = wasEnabled;
    averagePowerSpectrum (work, output.data(), 1.0f, 8192, count - 8192, s.matched.data(), nullptr);
    return s;
}

namespace plotstyle
{
juce::Font font (float height, bool bold)
{
    const auto style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (juce::Font::getDefaultSansSerifFontName(), height, style));
#else
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, style);
#endif
}

float FrequencyAxis::x (const juce::Rectangle<float>& area, double hz) const
{
    return area.getX() + (float) (area.getWidth() * std::log (hz / lowHz) / std::log (highHz / lowHz));
}

float yOf (const juce::Rectangle<float>& area, double value, double bottom, double top)
{
    return area.getBottom() - (float) (area.getHeight() * (value - bottom) / (top - bottom));
}

namespace
{
juce::String hzLabel (double hz)
{
    return hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz);
}
} // namespace

void drawFrequencyGrid (juce::Graphics& g, const juce::Rectangle<float>& area, bool labels, const FrequencyAxis& axis)
{
    for (double decade = 10.0; decade <= 10000.0; decade *= 10.0)
        for (int m = 1; m <= 9; ++m)
        {
            const double hz = decade * m;
            if (hz < axis.lowHz || hz > axis.highHz)
                continue;
            const bool major = m == 1 || m == 2 || m == 5;
            g.setColour (major ? gridColour : minorGridColour);
            const float x = axis.x (area, hz);
            g.drawVerticalLine ((int) std::round (x), area.getY(), area.getBottom());
            if (labels && major)
            {
                g.setColour (faintInk);
                g.setFont (font (17.0f));
                g.drawText (hzLabel (hz), juce::Rectangle<float> (x - 40.0f, area.getBottom() + 6.0f, 80.0f, 22.0f),
                            juce::Justification::centredTop);
            }
        }
}

void drawHorizontalGrid (juce::Graphics& g, const juce::Rectangle<float>& area, double bottom, double top, double step,
                         const juce::String& unit)
{
    g.setFont (font (17.0f));
    for (double v = std::ceil (bottom / step) * step; v <= top + 1e-9; v += step)
    {
        const float y = yOf (area, v, bottom, top);
        g.setColour (std::abs (v) < 1e-9 && unit == " dB" ? faintInk : gridColour);
        g.drawHorizontalLine ((int) std::round (y), area.getX(), area.getRight());
        g.setColour (faintInk);
        const auto text = (v > 0.0 && unit == " dB" ? "+" : "") + juce::String (v, 0) + unit;
        g.drawText (text, juce::Rectangle<float> (area.getX() - 96.0f, y - 11.0f, 88.0f, 22.0f), juce::Justification::centredRight);
    }
}
} // namespace plotstyle

namespace
{
using namespace plotstyle;
constexpr double lowHz = 40.0, highHz = 16000.0;
constexpr double binHz = 44100.0 / fftSize;

const juce::Colour referenceColour (0xff9a9a9a);
const juce::Colour dryColour (0xff8fa3c4);
const juce::Colour matchedColour (0xffe4572e);
const juce::Colour goodColour (0xff4f9d3a);
const juce::Colour fairColour (0xffe3a21a);
const juce::Colour poorColour (0xffd1383d);

float xOf (const juce::Rectangle<float>& area, double hz)
{
    return FrequencyAxis { lowHz, highHz }.x (area, hz);
}

std::vector<float> smoothedDb (const std::vector<float>& power, float shiftDb)
{
    std::vector<float> smoothed (spectrumSize), db (spectrumSize);
    spectralSmoothing (power.data(), smoothed.data());
    for (int k = 0; k < spectrumSize; ++k)
        db[(size_t) k] = 10.0f * std::log10 (std::max (smoothed[(size_t) k], 1e-30f)) - shiftDb;
    return db;
}

void drawCurve (juce::Graphics& g, const juce::Rectangle<float>& area, const std::vector<float>& db, double bottom, double top,
                juce::Colour colour, float thickness)
{
    juce::Path path;
    bool started = false;
    for (int k = (int) std::floor (lowHz / binHz); k <= (int) std::ceil (highHz / binHz) && k < spectrumSize; ++k)
    {
        const double hz = std::clamp (k * binHz, lowHz, highHz);
        const float x = xOf (area, hz);
        // Held a little outside the area, where the clip cuts it, rather than along its edge.
        const float y = juce::jlimit (area.getY() - 20.0f, area.getBottom() + 20.0f, yOf (area, db[(size_t) k], bottom, top));
        if (! started)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
        started = true;
    }
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawLegend (juce::Graphics& g, const juce::Rectangle<float>& area)
{
    const struct { const char* name; juce::Colour colour; float thickness; } entries[] = {
        { "Reference (the region matched)", referenceColour.withAlpha (0.7f), 6.0f },
        { "Dry recording", dryColour, 2.0f },
        { "Matched output", matchedColour, 2.0f },
    };
    const float rowHeight = 28.0f, width = 330.0f;
    auto box = juce::Rectangle<float> (area.getRight() - width - 14.0f, area.getY() + 14.0f, width, rowHeight * 3 + 16.0f);
    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (gridColour);
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    g.setFont (font (18.0f));
    float y = box.getY() + 8.0f;
    for (const auto& e : entries)
    {
        g.setColour (e.colour);
        g.fillRect (juce::Rectangle<float> (box.getX() + 14.0f, y + rowHeight / 2 - e.thickness / 2, 40.0f, e.thickness));
        g.setColour (ink);
        g.drawText (e.name, juce::Rectangle<float> (box.getX() + 66.0f, y, width - 76.0f, rowHeight), juce::Justification::centredLeft);
        y += rowHeight;
    }
}

// What the bars' colours mean, in one line.
void drawBarKey (juce::Graphics& g, const juce::Rectangle<float>& area)
{
    const struct { const char* text; juce::Colour colour; } keys[] = {
        { "within 1 dB", goodColour }, { "within 2 dB", fairColour }, { "more", poorColour } };
    g.setFont (font (16.0f));
    float total = 0.0f;
    for (const auto& k : keys)
        total += 20.0f + (float) g.getCurrentFont().getStringWidth (k.text) + 8.0f + 18.0f;
    float x = area.getRight() - total + 18.0f;
    for (const auto& k : keys)
    {
        g.setColour (k.colour);
        g.fillRect (juce::Rectangle<float> (x, area.getCentreY() - 7.0f, 14.0f, 14.0f));
        g.setColour (faintInk);
        const float w = (float) g.getCurrentFont().getStringWidth (k.text) + 8.0f;
        g.drawText (k.text, juce::Rectangle<float> (x + 20.0f, area.getY(), w, area.getHeight()), juce::Justification::centredLeft);
        x += 20.0f + w + 18.0f;
    }
}

juce::Colour barColour (float db)
{
    const float a = std::abs (db);
    return a <= 1.0f ? goodColour : a <= 2.0f ? fairColour : poorColour;
}
} // namespace

juce::Image drawMatchPlot (const MatchSpectra& spectra, const juce::String& subtitle, int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);

    // The deviations of the matched output, and the shifts that put every curve at the
    // reference's level over the same bands.
    float deviations[matchBandCount], matchedShift = 0.0f, dryShift = 0.0f;
    matchDeviations (spectra.matched.data(), nullptr, spectra.reference.data(), deviations, &matchedShift);
    float dryDeviations[matchBandCount];
    matchDeviations (spectra.dry.data(), nullptr, spectra.reference.data(), dryDeviations, &dryShift);
    const auto figure = figureOf (deviations);
    const auto reference = smoothedDb (spectra.reference, 0.0f);
    const auto dry = smoothedDb (spectra.dry, dryShift);
    const auto matched = smoothedDb (spectra.matched, matchedShift);

    const float left = 120.0f, right = 44.0f;
    g.setColour (ink);
    g.setFont (font (30.0f, true));
    g.drawText ("Matched output against the reference: worst band " + juce::String (figure.worstDb, 1) + " dB ("
                    + matchBandName (figure.worstBand) + "), RMS " + juce::String (figure.rmsDb, 1) + " dB",
                juce::Rectangle<float> (left, 18.0f, (float) width - left - right, 40.0f), juce::Justification::centredLeft);
    g.setColour (faintInk);
    g.setFont (font (19.0f));
    g.drawText (subtitle, juce::Rectangle<float> (left, 58.0f, (float) width - left - right, 26.0f), juce::Justification::centredLeft);

    // Spectra.
    const auto spectrumArea = juce::Rectangle<float> (left, 130.0f, (float) width - left - right, (float) height * 0.50f);
    float peak = -1000.0f;
    for (const auto* curve : { &reference, &dry, &matched })
        for (int k = (int) (lowHz / binHz); k < (int) (highHz / binHz); ++k)
            peak = std::max (peak, (*curve)[(size_t) k]);
    const double top = std::ceil ((peak + 3.0) / 10.0) * 10.0, bottom = top - 90.0;
    g.setColour (ink);
    g.setFont (font (20.0f, true));
    g.drawText ("Long-term spectra, 1/48-octave smoothed (levels aligned over 100 Hz - 10 kHz)",
                juce::Rectangle<float> (left, spectrumArea.getY() - 34.0f, spectrumArea.getWidth(), 26.0f),
                juce::Justification::centredLeft);
    drawFrequencyGrid (g, spectrumArea, true);
    drawHorizontalGrid (g, spectrumArea, bottom, top, 10.0, " dB");
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (spectrumArea.toNearestInt());
        // The reference as a broad grey band, the matched output as a thin line riding in it.
        drawCurve (g, spectrumArea, dry, bottom, top, dryColour, 1.6f);
        drawCurve (g, spectrumArea, reference, bottom, top, referenceColour.withAlpha (0.7f), 6.0f);
        drawCurve (g, spectrumArea, matched, bottom, top, matchedColour, 1.8f);
    }
    g.setColour (faintInk);
    g.drawRect (spectrumArea, 1.0f);
    drawLegend (g, spectrumArea);

    // Third-octave deviations of the matched output.
    const float barsTop = spectrumArea.getBottom() + 100.0f;
    const auto barsArea = juce::Rectangle<float> (left, barsTop, spectrumArea.getWidth(), (float) height - barsTop - 62.0f);
    float largest = 0.0f;
    for (float d : deviations)
        largest = std::max (largest, std::abs (d));
    const double range = std::max (3.0, std::ceil (largest + 0.5));
    g.setColour (ink);
    g.setFont (font (20.0f, true));
    g.drawText ("Third-octave deviation of the matched output, 100 Hz - 10 kHz (dB, overall level removed)",
                juce::Rectangle<float> (left, barsArea.getY() - 34.0f, barsArea.getWidth(), 26.0f), juce::Justification::centredLeft);
    drawBarKey (g, juce::Rectangle<float> (barsArea.getRight() - 420.0f, barsArea.getY() - 32.0f, 420.0f, 22.0f));
    // The +-1 dB the window reports as a close match.
    g.setColour (goodColour.withAlpha (0.08f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (barsArea.getX(), yOf (barsArea, 1.0, -range, range), barsArea.getRight(),
                                                            yOf (barsArea, -1.0, -range, range)));
    drawFrequencyGrid (g, barsArea, true);
    drawHorizontalGrid (g, barsArea, -range, range, range > 6.0 ? 2.0 : 1.0, " dB");
    g.setColour (goodColour);
    g.setFont (font (15.0f));
    g.drawText (juce::String::fromUTF8 ("\xc2\xb1" "1 dB"),
                juce::Rectangle<float> (barsArea.getRight() - 70.0f, yOf (barsArea, 1.0, -range, range), 62.0f, 18.0f),
                juce::Justification::centredRight);
    const float zero = yOf (barsArea, 0.0, -range, range);
    g.setFont (font (15.0f));
    for (int b = 0; b < matchBandCount; ++b)
    {
        const double centre = matchBandCentre (b);
        const float x0 = xOf (barsArea, centre * std::pow (2.0, -1.0 / 6.0)), x1 = xOf (barsArea, centre * std::pow (2.0, 1.0 / 6.0));
        const float gap = (x1 - x0) * 0.14f;
        const float y = yOf (barsArea, deviations[b], -range, range);
        const auto bar = juce::Rectangle<float>::leftTopRightBottom (x0 + gap, std::min (y, zero), x1 - gap, std::max (y, zero));
        g.setColour (barColour (deviations[b]));
        g.fillRect (bar.withHeight (std::max (bar.getHeight(), 1.5f)));
        g.setColour (ink);
        const auto label = juce::String (deviations[b], 1).replace ("-0.0", "0.0");
        const float labelY = deviations[b] >= 0.0f ? bar.getY() - 20.0f : bar.getBottom() + 2.0f;
        g.drawText (label, juce::Rectangle<float> (x0 - 6.0f, labelY, x1 - x0 + 12.0f, 18.0f), juce::Justification::centred);
    }
    g.setColour (faintInk);
    g.drawRect (barsArea, 1.0f);

    g.setColour (faintInk);
    g.setFont (font (18.0f));
    g.drawText ("Frequency (Hz)", juce::Rectangle<float> (left, (float) height - 30.0f, barsArea.getWidth(), 24.0f),
                juce::Justification::centred);
    return image;
}

FileWriteResult writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream data;
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (image, data))
        return { FileWriteError::writeFailed, 0 };
    return writeFileAtomically (file, data.getData(), data.getDataSize());
}
