#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the piano-roll panel's side buttons, told apart by component id:
    "pitchRangeLock" fills 0xFF745C74 when on; "noteLockMode" and "noteLockReset" form one pill
    (rounded at its outer corners, a divider between them); "scaleFit" and "noteLockReset" show
    their on colour while pressed; other ids toggled on get a translucent white outline. The
    texts of the named ids are centred by their ink (the glyph outlines), the rest use the
    standard text drawing. Image buttons are tinted and inset by a KSDrawableButton's margin.
*/
class SideButtonLAF : public juce::LookAndFeel_V4
{
public:
    static inline const juce::Colour pitchRangeLockOn { 0xff745c74U };
    static inline const juce::Colour lockPillDivider { 0xff2f3241U };

    /** The area an image is drawn into (a KSDrawableButton's margin, else the whole button). */
    static juce::Rectangle<float> getImageArea (const juce::DrawableButton&);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
};

/** The round zoom buttons: a circle of the smaller side, darker on hover and press, the text
    centred on the circle by its ink.
*/
class RoundButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

/** The infinity toggles: the image alone, its fixed colours replaced by the on colour while
    pressed or on, else by the off colour. No background.
*/
class InfinityButtonLAF : public juce::LookAndFeel_V4
{
public:
    InfinityButtonLAF (juce::Colour onColour, juce::Colour offColour);

    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

private:
    juce::Colour on, off;
};

namespace KSPianoRollLookHelpers
{
    /** text laid out on one line in font, and the bounds of its glyph outlines (its ink). */
    struct InkText
    {
        juce::GlyphArrangement glyphs;
        juce::Rectangle<float> ink;
    };
    InkText layOutInk (const juce::Font& font, const juce::String& text);

    /** Draws the text so that the centre of its ink lies on centre. */
    void drawCentredByInk (juce::Graphics&, const juce::Font&, const juce::String& text, juce::Point<float> centre);

    /** Hides the button's own image child, which the look draws tinted instead. */
    void hideImageChild (juce::DrawableButton&);

    /** A copy of the drawable with each of the colours replaced, drawn fitted and centred. */
    void drawTinted (juce::Graphics&, const juce::Drawable& image, std::initializer_list<juce::uint32> colours,
                     juce::Colour replacement, juce::Rectangle<float> area);
}
