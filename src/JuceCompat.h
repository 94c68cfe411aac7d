#pragma once

/*
    The JUCE 8 interfaces this code base was designed against, each replaced by its JUCE 7.0.5
    equivalent (Debian's juce-modules-source). One section per adaptation; code calls these
    instead of the JUCE 8 names, so moving to JUCE 8 means editing this file only.
*/

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

//==============================================================================
// A constrainer that applies another constrainer to a component inside a border.
//
// JUCE 8: juce::BorderedComponentBoundsConstrainer (getWrappedConstrainer, getAdditionalBorder).
// JUCE 7.0.5 has no such class: this one does the same. The bounds a user drags to lose the
// border, go through the wrapped constrainer (which sees the inner component's size) and get
// the border back; the edge opposite the dragged one stays where it was. Without a wrapped
// constrainer the bounds pass through this object's own limits.

class BorderedComponentBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    /** The constrainer of the inner component, or null. */
    virtual juce::ComponentBoundsConstrainer* getWrappedConstrainer() const = 0;

    /** The space between the constrained bounds and the inner component. */
    virtual juce::BorderSize<int> getAdditionalBorder() const = 0;

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override
    {
        auto* wrapped = getWrappedConstrainer();

        if (wrapped == nullptr)
        {
            juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
            return;
        }

        const auto border = getAdditionalBorder();
        const auto requested = bounds;
        auto inner = border.subtractedFrom (bounds);
        wrapped->checkBounds (inner, border.subtractedFrom (previousBounds), border.subtractedFrom (limits), isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
        bounds = border.addedTo (inner);

        if (isStretchingLeft)
            bounds.setX (requested.getRight() - bounds.getWidth());
        else if (isStretchingRight)
            bounds.setX (requested.getX());

        if (isStretchingTop)
            bounds.setY (requested.getBottom() - bounds.getHeight());
        else if (isStretchingBottom)
            bounds.setY (requested.getY());
    }

    void resizeStart() override
    {
        if (auto* wrapped = getWrappedConstrainer())
            wrapped->resizeStart();
    }

    void resizeEnd() override
    {
        if (auto* wrapped = getWrappedConstrainer())
            wrapped->resizeEnd();
    }
};
} // namespace KSJuceCompat
