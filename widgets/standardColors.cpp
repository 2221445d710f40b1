#include "widgets/standardColors.h"

namespace standardColors
{

juce::Colour grey (float lightness)
{
    return juce::Colours::white.withLightness (lightness);
}

juce::String typefaceName()
{
    // JUCE on Linux matches family names literally; for a missing one it borrows glyphs
    // from some other face, with another shape and width.
    static const juce::String name = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();

        for (auto* family : { "Arial", "Liberation Sans" })
            if (installed.contains (family))
                return juce::String (family);

        return juce::Font::getDefaultSansSerifFontName();
    }();

    return name;
}

juce::Font font (float height)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (typefaceName(), height, juce::Font::bold)
                           .withMetricsKind (juce::TypefaceMetricsKind::legacy));
   #else
    return juce::Font (typefaceName(), height, juce::Font::bold);
   #endif
}

float textWidth (const juce::Font& f, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (f, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

} // namespace standardColors
