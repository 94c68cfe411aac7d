#pragma once

#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSScaleComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The looks of the sequencer page's own controls: the key, scale, swing and octave fields,
    the gategrid header's buttons, division slider, dice, rate combo and range slider, the
    export-all caption, the RANDOM LINK text, the pitch-range lock and the articulation bypass
    ring. The page owns one of each (five text-button looks), declared before the controls
    that use them, and detaches them in its destructor.

    They live in a namespace of their own because the style panel's row has a look of the same
    name (RootScaleLAF, src/ui/look/KSStyleRowLooks.h) that draws differently: two classes of
    one name in one program would share one vtable at link time.

    Every look derived from KSDefaultLAF is built on the editor's one KSFontMetrics (the text
    height the editor keeps at 0.78125 % of its height); the others size their texts from the
    control. Texts are nexaBold with kerning 0.1, one line. Stateless apart from the settings
    below; message thread only.
*/
namespace KSSequencerLooks
{
/** Colours private to the page and its looks. */
inline const juce::Colour secondaryRowInactiveColour { 0xffa2a7c5U };
inline const juce::Colour sequencerThirdRowButtonBackground { 0xff21232dU };

/** Whether a button draws as on: its toggle state when a click toggles it, else while pressed. */
bool isDrawnOn (const juce::Button&, bool shouldDrawButtonAsDown) noexcept;

//==============================================================================
/** The key combo, scale button, swing slider and octave slider: a value (or the key, or
    "SCALE") in a large font over the component ID as a caption, no box, track or thumb.
*/
class RootScaleLAF : public KSScaleComboLAF
{
public:
    explicit RootScaleLAF (KSFontMetrics& metrics);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    /** 85 % of the standard item height (the font's height x 1.3 without one). */
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    /** Leaves the label where it is: the look draws the text itself. */
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override {}
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    /** The main text alone, centred, or bottom-aligned in the upper 45 % over the caption
        top-aligned from 55 %; "SWING" moves both 3 px right and 2 px down, "OCT" 4 px down.
    */
    void draw (juce::Graphics&, juce::Rectangle<int> area, const juce::String& mainText, const juce::String& caption,
               juce::Colour mainColour, juce::Colour captionColour) const;

private:
    juce::Font getMainFont() const;
};

//==============================================================================
/** A flat field in the button's colour with rounded left and/or right corners; nothing for
    a button in the header's own colour (it sits on the header slot's fill).
*/
class SequencerButtonBackgroundLAF : public KSDefaultLAF
{
public:
    SequencerButtonBackgroundLAF (KSFontMetrics& metrics, bool roundLeft, bool roundRight);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The colour drawButtonBackground fills with for the state. */
    static juce::Colour getFillColour (const juce::Button&, bool on);

    bool roundLeftCorners = true;
    bool roundRightCorners = true;
};

/** The header's text buttons; OCT. adds the octave dice icon, RST. beside it sits left. */
class SequencerTextButtonLAF : public SequencerButtonBackgroundLAF
{
public:
    SequencerTextButtonLAF (KSFontMetrics& metrics, bool roundLeft, bool roundRight, float textHeightPercentOfHeight);

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    /** The text's colour for the state (transparent: white on, grey off). */
    static juce::Colour getTextColour (const juce::Button&, bool on);

    float textHeightPercent = 34.85f;
};

//==============================================================================
/** The division slider: the grid icon and the block count, no track or thumb. */
class GategridValueSliderLAF : public KSDefaultLAF
{
public:
    explicit GategridValueSliderLAF (KSFontMetrics& metrics);

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
};

/** The gategrid dice: an outer disc, a shadowed inner disc and its ring; pressed darkens the
    inner disc and ring by 25/26.
*/
class GategridRandomButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};

/** The rate combo: the box is its label alone; the list opens 2.24 box widths wide, its right
    edge 0.29 box widths past the box's, items 1.7 box heights, no scroll bar.
*/
class GategridRateComboLAF : public KSScaleComboLAF
{
public:
    explicit GategridRateComboLAF (KSFontMetrics& metrics);

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override { return 0; }
    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
};

//==============================================================================
/** The export-all button's caption "EXPORT" along its bottom quarter (its images are its own). */
class ExportAllButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
};

/** The RANDOM LINK toggle: its fixed text, accent while on, no background. */
class LinkRandomizersButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

/** The pitch-range lock: a small rounded plate, plum while on, and its text a little right. */
class PitchRangeLockButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    /** The plate's colour for the state. */
    static juce::Colour getPlateColour (bool on, bool down) noexcept;
};

/** The playback range slider: a thin track 8 px above the bottom and a thumb outside each
    end of the range.
*/
class GategridRangeSliderLAF : public KSDefaultLAF
{
public:
    explicit GategridRangeSliderLAF (KSFontMetrics& metrics);

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
};

/** The articulation bypass toggle: a ring, with a dot while on. */
class BypassArticulationLAF : public juce::LookAndFeel_V4
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
};
} // namespace KSSequencerLooks
