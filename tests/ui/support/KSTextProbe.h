#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kstest
{
/**
    Paints a component as the framework would (children and looks included) and records every
    text it draws: one run per stretch of glyphs drawn one after another in one font, with the
    box of each visible glyph's outline in the component's pixels and the clip it was drawn in.
    What lies fully outside the clip (under an opaque sibling, or scrolled away) is left out.

    A run tells whether its text was cut (a glyph sticks out of its clip), shortened with an
    ellipsis, or squeezed (drawn at a horizontal scale below 1); two runs that overlap are texts
    drawn over each other. Message thread.
*/
struct TextRun
{
    juce::Font font;
    juce::String text; // the glyphs drawn, spaces left out
    juce::Rectangle<float> bounds;
    int glyphs = 0;
    bool cut = false, ellipsis = false;

    bool squeezed() const { return font.getHorizontalScale() < 0.999f; }
};

std::vector<TextRun> probeTexts (juce::Component& component);

/** What is wrong with the runs at one size, one line per fault (empty when every text fits):
    cut, ellipsis, squeezed, or two runs whose boxes overlap (reduced by the tolerance). A text
    cut where it meets one of the scrolled areas (a list's rows at its edge) is not a fault.
*/
juce::StringArray textFaults (const std::vector<TextRun>& runs, const std::vector<juce::Rectangle<float>>& scrolledAreas = {}, float overlapTolerance = 0.5f);

/** The texts of larger (the same component at a larger font size) that are not drawn at least
    scale times as high as the same text in base (matched by text, in order), or not in base.
*/
juce::StringArray textGrowthFaults (const std::vector<TextRun>& base, const std::vector<TextRun>& larger, float scale);
} // namespace kstest
