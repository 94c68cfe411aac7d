#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The four interface faces, made from the fonts embedded in the program (never from installed
    system fonts) and handed out at any height.

    Each call returns a copy of the face's cached font with the height multiplied by
    (1 + extraFontHeight / 100), extraFontHeight being the user's global font-size setting
    (KSGlobalSettingsManager) read at that moment, and with the given extra kerning (extra space
    between characters as a proportion of the height; 0.1 as a rule). Nothing keeps a font from
    one layout to the next, so a change of the setting reaches every text drawn after it.

    A face's typeface is parsed once, on the first call (thread-safe), and kept until JUCE shuts
    down; a call then only copies a reference-counted font. Any thread may call, though only the
    message thread draws.
*/
struct KSFonts
{
    KSFonts() = delete;

    static juce::Font extrabold (float height, float extraKerning);
    static juce::Font semibold (float height, float extraKerning);
    static juce::Font bold (float height, float extraKerning);
    static juce::Font nexaBold (float height, float extraKerning);

    /** The height to pass to a face (nexaBold, semibold...) for a text that should be drawn at
        `height` but must fit `width` whole at every font size of the settings: `height`, or less
        where the text would be wider than `width` at the largest font size. Texts that are
        made smaller this way still grow with the font size, in proportion.
    */
    static float heightFittingEveryFontSize (juce::Font (*face) (float, float), const juce::String& text, float height, float extraKerning, float width);

    /** The height to pass to a face for a text that should be drawn at `height` but must fit
        `width` whole at the font size chosen now: `height` where it fits, otherwise the
        largest height at which it does.
    */
    static float heightFitting (juce::Font (*face) (float, float), const juce::String& text, float height, float extraKerning, float width);

    /** True when all four faces loaded from the embedded fonts. A face whose font does not
        load is the system's default sans-serif in bold, so that texts still show.
    */
    static bool hasEmbeddedFaces();
};
