#pragma once

/*
    The JUCE 8 interfaces this code base was designed against, each replaced by its JUCE 7.0.5
    equivalent (Debian's juce-modules-source). One section per adaptation; code calls these
    instead of the JUCE 8 names, so moving to JUCE 8 means editing this file only.
*/

#include <juce_graphics/juce_graphics.h>

namespace KSJuceCompat
{
//==============================================================================
// Fonts made from a typeface, and the width of a string in a font.
//
// JUCE 8: juce::Font (juce::FontOptions (typeface).withMetricsKind (juce::TypefaceMetricsKind::portable))
//         and juce::GlyphArrangement::getStringWidth (font, text) / getStringBounds.
// JUCE 7.0.5 has neither FontOptions nor metrics kinds: a font built from a typeface uses the
// typeface's own (legacy) ascent and descent, and the string width comes from the font. The
// height of a JUCE 7 font is the typeface's ascent plus descent scaled to the requested
// height, where JUCE 8's portable metrics add the line gap, so glyphs drawn at one height come
// out slightly larger here and texts measure slightly wider than under JUCE 8.

/** A font of the given typeface at JUCE's default height (14). */
inline juce::Font makeFont (juce::Typeface::Ptr typeface)
{
    return juce::Font (std::move (typeface));
}

/** The width of the text drawn on one line in the font, in pixels, unrounded. */
inline float getStringWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace KSJuceCompat
