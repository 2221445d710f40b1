/*
 * Turns the match tool's command-line arguments into a MatchOptions and supplies its usage and
 * version texts. parseMatchOptions first resets the options, then reads the arguments left to
 * right. A flag is taken alone, and an option on the fixed value list takes the next argument as
 * its value. Each value is checked the moment it is read, and the first bad one ends the parse
 * with a one-line error. After the loop, checks on combinations tie the training and saved-model
 * modes to the outputs each allows. Relative paths are resolved against the working directory at
 * parse time.
 */
#include "tools/match/MatchOptions.h"

#include <iterator>

namespace
{
// After trimming, only digits, dots, signs and exponent letters pass, so words such as "inf" or
// "nan" are refused before conversion; any non-finite result is refused too, though value has
// already been overwritten by then.
bool parseNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789.+-eE"))
        return false;
    value = t.getDoubleValue();
    return std::isfinite (value);
}

// The range is inclusive: "0" and "1" pass, "1.5" or "-0.1" fail; value is written only on
// success.
bool parsePosition (const juce::String& text, float& value)
{
    double v = 0.0;
    if (! parseNumber (text, v) || v < 0.0 || v > 1.0)
        return false;
    value = (float) v;
    return true;
}

// Resolved once, here, so the job later uses a fixed path whatever the working directory becomes.
juce::File fileArgument (const juce::String& text)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (text);
}
} // namespace

bool parseMatchOptions (const juce::StringArray& args, MatchOptions& o, juce::String& error)
{
    // Reset first so a reused MatchOptions keeps nothing from an earlier parse; the defaults are
    // MatchOptions' own initialisers.
    o = {};
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Help and version return at once and skip every later check; order matters, so "--bogus
        // --help" still fails on --bogus, while "--help --bogus" succeeds.
        if (arg == "--help" || arg == "-h")
        {
            o.help = true;
            return true;
        }
        if (arg == "--version")
        {
            o.version = true;
            return true;
        }
        // The only options without a value; the ternary picks which field the same assignment
        // sets.
        if (arg == "--dry" || arg == "--no-limit")
        {
            (arg == "--dry" ? o.dry : o.noLimit) = true;
            continue;
        }

        // Any argument not on this list, including a bare file name with no option before it, is
        // reported as an unknown option.
        static const juce::StringArray withValue { "--reference", "--region", "--category", "--playing", "--export",
                                                   "--render", "--distortion", "--detail", "--dump-table", "--threads", "--block-size",
                                                   "--model", "--save-model", "--fit", "--report", "--plot", "--channel" };
        if (! withValue.contains (arg))
        {
            error = "unknown option " + arg.quoted();
            return false;
        }
        // Only a missing or empty value is refused: "--reference --playing" takes "--playing" as
        // the reference's file name.
        if (i + 1 >= args.size() || args[i + 1].isEmpty())
        {
            error = arg + " needs a value";
            return false;
        }
        // The pre-increment consumes the value so the loop resumes at the next option.
        const auto value = args[++i];

        // A repeated option simply overwrites the earlier value: the last one given wins.
        if (arg == "--reference")
            o.reference = fileArgument (value);
        else if (arg == "--playing")
            o.playing = fileArgument (value);
        else if (arg == "--export")
            o.exportFile = fileArgument (value);
        else if (arg == "--render")
            o.renderFile = fileArgument (value);
        else if (arg == "--model")
            o.modelFile = fileArgument (value);
        else if (arg == "--save-model")
            o.saveModelFile = fileArgument (value);
        else if (arg == "--dump-table")
            o.dumpFile = fileArgument (value);
        else if (arg == "--report")
            o.reportFile = fileArgument (value);
        else if (arg == "--plot")
            o.plotFile = fileArgument (value);
        else if (arg == "--fit")
        {
            // The index in fitNames becomes the FitMode, so the names must stay in the enum's
            // order; matching is case-insensitive through the lowercasing.
            const juce::StringArray names (fitNames, (int) std::size (fitNames));
            const int fit = names.indexOf (value.toLowerCase());
            if (fit < 0)
            {
                error = "--fit is classic, refined or tone, not " + value.quoted();
                return false;
            }
            o.fit = (FitMode) fit;
        }
        else if (arg == "--channel")
        {
            const auto name = value.toLowerCase();
            int found = -1;
            // Every choice from 0 through lastChannelChoice is compared against its printed name,
            // so a new choice is accepted here as soon as it has a name.
            for (int c = 0; c <= (int) vq::lastChannelChoice; ++c)
                if (name == vq::channelChoiceName ((vq::ChannelChoice) c))
                    found = c;
            if (found < 0)
            {
                error = "--channel is auto, left, right, mid or side, not " + value.quoted();
                return false;
            }
            o.channel = (vq::ChannelChoice) found;
            o.hasChannel = true;
        }
        else if (arg == "--region" && (value == "auto" || value.startsWith ("auto:")))
        {
            // Bare "auto" keeps the default length in autoSeconds; "auto:30" sets 30 s, while
            // "auto:", "auto:0" and "auto:x" are refused.
            if (value != "auto" && (! parseNumber (value.fromFirstOccurrenceOf (":", false, false), o.autoSeconds) || o.autoSeconds <= 0.0))
            {
                error = "--region auto:SECONDS wants a length in seconds above 0, not " + value.quoted();
                return false;
            }
            o.hasRegion = o.regionAuto = true;
        }
        else if (arg == "--region")
        {
            // Split at the first colon: "5:12.5" gives start 5 and end 12.5; "5:5", "-1:3" and "7"
            // are refused.
            if (! value.containsChar (':') || ! parseNumber (value.upToFirstOccurrenceOf (":", false, false), o.regionStart)
                || ! parseNumber (value.fromFirstOccurrenceOf (":", false, false), o.regionEnd)
                || o.regionStart < 0.0 || o.regionEnd <= o.regionStart)
            {
                error = "--region wants START:END in seconds with 0 <= START < END, not " + value.quoted();
                return false;
            }
            o.hasRegion = true;
        }
        else if (arg == "--category")
        {
            // Like --fit, the index into categoryNames becomes the value, and a failed lookup
            // leaves -1 stored before the error returns.
            const juce::StringArray names (categoryNames, (int) std::size (categoryNames));
            o.category = names.indexOf (value.toLowerCase());
            if (o.category < 0)
            {
                error = "--category is clean, crunch or lead, not " + value.quoted();
                return false;
            }
        }
        else if (arg == "--distortion" || arg == "--detail")
        {
            // The reference picks the field to fill, and its has-flag is set only after the value
            // parses.
            float& target = arg == "--distortion" ? o.distortion : o.detail;
            if (! parsePosition (value, target))
            {
                error = arg + " is a position from 0 to 1, not " + value.quoted();
                return false;
            }
            (arg == "--distortion" ? o.hasDistortion : o.hasDetail) = true;
        }
        else if (arg == "--threads")
        {
            // At most four digits keeps getIntValue far from overflow, so the largest accepted
            // count is 9999; "0" is refused.
            if (! value.containsOnly ("0123456789") || value.length() > 4 || value.getIntValue() < 1)
            {
                error = "--threads is a whole number from 1, not " + value.quoted();
                return false;
            }
            o.threads = value.getIntValue();
        }
        else if (arg == "--block-size")
        {
            // Five digits bound the conversion before it is compared with maxRenderBlock, the same
            // limit renderThroughProcessor clamps to.
            if (! value.containsOnly ("0123456789") || value.length() > 5 || value.getIntValue() < 1
                || value.getIntValue() > maxRenderBlock)
            {
                error = "--block-size is a whole number from 1 to " + juce::String (maxRenderBlock) + ", not " + value.quoted();
                return false;
            }
            o.blockSize = value.getIntValue();
        }
    }

    // A saved model needs no training: the files are needed only for what the outputs use.
    const bool training = o.modelFile == juce::File();
    // The checks run in order and only the first that fails sets the message. Training (no
    // --model) needs both input files; with --model, --plot is refused and --render needs
    // --playing. --region, --channel or --reference with --model require --save-model, the message
    // naming --region before --channel before --reference.
    if (training && o.reference == juce::File())
        error = "--reference FILE is required";
    else if (training && o.playing == juce::File())
        error = "--playing FILE is required";
    else if (! training && o.renderFile != juce::File() && o.playing == juce::File())
        error = "--render needs --playing FILE";
    else if (! training && o.plotFile != juce::File())
        error = "--plot needs a training (--reference and --playing), not --model";
    else if (! training && (o.hasRegion || o.hasChannel || o.reference != juce::File()) && o.saveModelFile == juce::File())
        error = juce::String (o.hasRegion ? "--region" : o.hasChannel ? "--channel" : "--reference")
                + " with --model only changes the saved model: it needs --save-model FILE";
    else if (o.dry && o.renderFile == juce::File())
        error = "--dry needs --render";
    else if (o.noLimit && o.renderFile == juce::File())
        error = "--no-limit needs --render";
    // True only when no check above set a message; on false, o may be partly filled.
    return error.isEmpty();
}

// The program name is inserted into both usage forms; the rest is one literal joined across lines.
juce::String matchUsage (const juce::String& program)
{
    return "Usage: " + program + " --reference FILE --playing FILE [options]\n"
        "       " + program + " --model SAVED [--playing FILE] [options]\n"
        "\n"
        "Trains the match model on a player's recording so it sounds like the reference, with the\n"
        "same engine as the application, and writes the results you ask for.\n"
        "\n"
        "  --reference FILE      reference track (wav, aiff, flac, ogg, mp3), imported as the application does;\n"
        "                        with --model, the one --save-model names instead of the model's own\n"
        "  --region START:END    part of the reference to match, in seconds (default: the whole track);\n"
        "                        with --model, the one --save-model names instead of the model's own;\n"
        "                        auto[:SECONDS]: the stretch of that length (default 20 s) where the guitar\n"
        "                        is most exposed (least covered by drums and a bass)\n"
        "  --channel NAME        the reference's signal when it is stereo: auto (default: the one holding the\n"
        "                        most guitar), left, right, mid or side; with --model, as --region\n"
        "  --category NAME       clean, crunch or lead: the preset the model starts at (default: clean)\n"
        "  --playing FILE        the player's recording (channels 1 and 2 summed, at most 120 s used)\n"
        "  --model SAVED         use a model saved with --save-model (or by the plug-in) instead of training\n"
        "  --save-model FILE     save the model as the plug-in saves its state, to render or export later\n"
        "  --export OUT          write the model as a .vivod file (\".vivod\" is added unless the name ends with it)\n"
        "  --render OUT.wav      play the recording through the trained model (32-bit float WAV)\n"
        "  --distortion V        Distortion position 0..1 instead of the preset's\n"
        "  --detail V            Detail position 0..1 instead of the preset's\n"
        "  --dry                 render the dry path instead of the model\n"
        "  --block-size N        device block size for --render, 1 to 8192 (default: 512)\n"
        "  --no-limit            render without the output's safety limiter, to check the model itself\n"
        "  --dump-table FILE     write the 32 x 16 model table as raw little-endian float32, row by row;\n"
        "                        per cell: drive key, frequency key, 1024 equaliser taps\n"
        "  --fit NAME            how each cell's equaliser is fitted: tone (default: the reference's chain,\n"
        "                        with the recording moved into the reference's register), refined or classic\n"
        "  --report FILE.json    write the match figures: third-octave deviations 100 Hz - 10 kHz at the\n"
        "                        chosen setting, the best cell, every cell's figure, the training time\n"
        "  --plot FILE.png       draw the reference, the dry recording and the matched output (1/48-octave\n"
        "                        smoothed spectra) over the third-octave deviations of the matched output\n"
        "  --threads N           training threads (default: one per core)\n"
        "  --help                this text\n"
        "  --version             the version and the licence\n"
        "\n"
        "After training it prints the match: the worst third-octave band (100 Hz - 10 kHz, overall level\n"
        "taken out) and the RMS over the bands at the chosen setting, and the best cell of the table.\n"
        "\n"
        "Exit status: 0 done, 1 the job failed (the reason is printed), 2 bad arguments.\n";
}

// VQ_VERSION and VQ_LICENSE join the text by adjacent-literal concatenation, so both must expand
// to string literals.
juce::String matchVersion (const juce::String& program)
{
    return program + " " VQ_VERSION " (Vandrel Quorvana)\n"
        "License " VQ_LICENSE ": GNU GPL version 3 or later <https://www.gnu.org/licenses/gpl-3.0.html>.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n";
}
