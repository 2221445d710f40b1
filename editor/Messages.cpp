#include "editor/Messages.h"

#include "analysis/band_coverage.h"
#include "engine/quorvana.h"
#include "io/TrackImport.h"

#include <algorithm>
#include <cstring>
#include <iterator>

bool popupFor (Notice notice, Popup& popup, uint32_t detail)
{
    using namespace vq::text;
    constexpr int questionIcon = 1, warningIcon = 2;   // juce::MessageBoxIconType
    popup = {};
    switch (notice)
    {
        case Notice::trackLoaded:
            popup = { trackLoadedTitle, (detail != 0 ? trackCutText (detail) + "\n\n" : juce::String()) + trackLoadedQuestion,
                      questionIcon, true, "Clean", "Crunch", "Lead" };
            return true;
        case Notice::trackImportFailed:
            popup = { trackImportErrorTitle, importFailureText (detail), warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingFailed:
            popup = { trainingErrorTitle, trainingError, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingBandsMissing:
            popup = { trainingErrorTitle, juce::String (bandsMissingBefore) + bandList (detail) + bandsMissingAfter,
                      warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingRegionTooShort:
            popup = { trainingErrorTitle, regionTooShortBefore + secondsText (minTrainingLength) + regionTooShortAfter,
                      warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingSilentTake:
            popup = { silentTakeTitle, silentTake, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::trainingNotStarted:
            popup = { trainingErrorTitle, trainingStartError, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::stateRefused:
            popup = { stateRefusedTitle, stateRefused, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::referenceMissing:
            popup = { referenceMissingTitle, referenceMissing, warningIcon, false, {}, {}, {} };
            return true;
        case Notice::none:
            break;
    }
    return false;
}

juce::String importFailureText (uint32_t reason)
{
    using namespace vq::text;
    switch ((ImportFailure) reason)
    {
        case ImportFailure::tooShort: return trackTooShortBefore + secondsText (minImportLength) + trackTooShortAfter;
        case ImportFailure::silent: return trackSilent;
        case ImportFailure::unreadable: break;
    }
    return trackUnreadable;
}

namespace
{
// The bands by their usual names (centres 1000 * 2^((k - 10) / 3) Hz, rounded as a meter labels them).
juce::String bandName (int band)
{
    static const char* const names[] = { "100 Hz", "125 Hz", "160 Hz", "200 Hz", "250 Hz", "315 Hz", "400 Hz",
                                         "500 Hz", "630 Hz", "800 Hz", "1 kHz", "1.25 kHz", "1.6 kHz", "2 kHz",
                                         "2.5 kHz", "3.15 kHz", "4 kHz", "5 kHz", "6.3 kHz", "8 kHz", "10 kHz" };
    static_assert (std::size (names) == (size_t) contentBands);
    return names[std::clamp (band, 0, contentBands - 1)];
}
} // namespace

juce::String regionContentText (const RegionContent& content)
{
    if (content.guitarAlone())
        return {};
    juce::String text = content.drums && content.bass ? "drums and bass" : content.drums ? "drums" : "a bass";
    text << vq::text::regionContentAfter;
    // Runs of unread bands as ranges: "below 160 Hz", "1.6 kHz to 2.5 kHz", "above 6.3 kHz".
    juce::StringArray ranges;
    for (int band = 0; band < contentBands;)
    {
        if ((content.unreadBands & (1u << band)) == 0)
        {
            ++band;
            continue;
        }
        int last = band;
        while (last + 1 < contentBands && (content.unreadBands & (1u << (last + 1))) != 0)
            ++last;
        if (band == 0 && last == contentBands - 1)
            ranges.add ("all of them");
        else if (band == 0)
            ranges.add ("below " + bandName (last + 1));
        else if (last == contentBands - 1)
            ranges.add ("above " + bandName (band - 1));
        else
            ranges.add (band == last ? "around " + bandName (band) : bandName (band) + " to " + bandName (last));
        band = last + 1;
    }
    if (! ranges.isEmpty())
        text << vq::text::regionUnreadBefore << ranges.joinIntoString (", ");
    return text;
}

juce::String trackCutText (uint32_t cutAt)
{
    const int seconds = (int) (cutAt / (uint32_t) vq::internalRate);
    return vq::text::trackCutBefore + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2) + " ("
           + juce::String (seconds) + " s)" + vq::text::trackCutAfter;
}

juce::String stateRefusalText (StateError why)
{
    switch (why)
    {
        case StateError::futureVersion: return "it was saved by a newer version";
        case StateError::foreign:       return "not a saved model of this plug-in";
        case StateError::truncated:     return "the file is cut short or unreadable";
        case StateError::corrupt:       return "the file is damaged";
        case StateError::badValue:      return "it holds values out of range";
        case StateError::none:          break;
    }
    return "unreadable";
}

juce::String toneProblemText (const ToneResult& r)
{
    const auto file = "\"" + r.file.getFileName() + "\"";
    switch (r.error)
    {
        case ToneError::none:       break;
        case ToneError::badName:    return "A tone's name needs at least one letter or digit, and at most " + juce::String (maxToneNameBytes) + " bytes.";
        case ToneError::nameTaken:  return file + " has that name already.";
        case ToneError::notFound:   return file + " is no longer in the tones folder.";
        case ToneError::tooLarge:   return file + " cannot be used: it is far larger than any tone.";
        case ToneError::unreadable: return file + " cannot be used: it could not be read.";
        case ToneError::damaged:    return file + " cannot be used: " + stateRefusalText (r.stateError) + ".";
        case ToneError::noModel:    return file + " cannot be used: it holds no trained model.";
        case ToneError::notWritten:
        {
            const auto system = r.write.systemError != 0 ? " (" + juce::String (std::strerror (r.write.systemError)) + ")" : juce::String();
            return file + " could not be written in " + folderForPlayer (r.file.getParentDirectory()) + system + ".";
        }
    }
    return {};
}

juce::String filledIn (const char* text, const juce::String& name, const juce::String& file, const juce::String& folder)
{
    return juce::String (juce::CharPointer_UTF8 (text)).replace ("{name}", name).replace ("{file}", file).replace ("{folder}", folder);
}

juce::String folderForPlayer (const juce::File& folder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return folder == home ? juce::String ("~") : folder.isAChildOf (home) ? "~/" + folder.getRelativePathFrom (home) : folder.getFullPathName();
}

juce::String matchFigureText (float worstDb, bool inSample)
{
    return juce::String::fromUTF8 (vq::text::matchFigureBefore) + juce::String (worstDb, 1) + " dB"
           + (inSample ? vq::text::matchFigureInSample : "");
}

juce::String matchFigureTip (float rmsDb, bool inSample)
{
    return juce::String (inSample ? vq::text::matchFigureTipInSampleBefore : vq::text::matchFigureTipBefore)
           + juce::String (rmsDb, 1) + vq::text::matchFigureTipAfter;
}

juce::String registerText (const NoteRange& notes)
{
    using namespace vq::text;
    if (! notes.known())
        return {};
    const auto low = noteName (notes.lowHz), high = noteName (notes.highHz);
    const char* where = nullptr;
    switch (neckRegionOf (notes))
    {
        case NeckRegion::lowStrings: where = lowStringsWords; break;
        case NeckRegion::middle:     where = middleOfNeckWords; break;
        case NeckRegion::highLead:   where = highLeadWords; break;
    }
    return notesMostly + juce::String (low) + (low == high ? juce::String() : " to " + juce::String (high)) + ": " + where;
}

juce::String driftText (RegisterDrift drift)
{
    switch (drift)
    {
        case RegisterDrift::below: return vq::text::playingBelow;
        case RegisterDrift::above: return vq::text::playingAbove;
        case RegisterDrift::near:
        case RegisterDrift::unknown: break;
    }
    return {};
}

juce::String coverageText (const NoteRange& reference, const NoteRange& take)
{
    using namespace vq::text;
    const auto c = coverageOf (reference, take);
    if (! c.known)
        return {};
    auto fill = [] (const char* words, float low, float high)
    {
        return juce::String (words).replace ("{low}", frequencyText (low)).replace ("{high}", frequencyText (high));
    };
    if (! c.shared)
        return fill (coversNone, reference.lowHz, reference.highHz);
    if (! c.guessBelow && ! c.guessAbove)
        return fill (coversAll, reference.lowHz, reference.highHz);
    return fill (coversPart, c.sharedLowHz, c.sharedHighHz)
        .replace ("{side}", c.guessBelow && c.guessAbove ? "outside" : c.guessBelow ? "below" : "above");
}

juce::String frequencyText (float hz)
{
    if (hz < 999.5f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    auto khz = juce::String (hz / 1000.0f, 1);
    return (khz.endsWith (".0") ? khz.dropLastCharacters (2) : khz) + " kHz";
}

juce::String secondsText (int samples)
{
    return juce::String ((double) samples / vq::internalRate, 2);
}

int categoryForAnswer (int result) noexcept
{
    switch (result)
    {
        case 1: return (int) DistortionCategory::clean;
        case 2: return (int) DistortionCategory::crunch;
        case 0: return (int) DistortionCategory::lead;
        default: return (int) DistortionCategory::crunch;
    }
}
