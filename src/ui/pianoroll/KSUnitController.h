#pragma once

#include "model/KSManager.h"
#include "ui/look/FullRangeButtonLAF.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSPlainButtonLAF.h"
#include "ui/pianoroll/KSUnitSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The controls at the left end of a modulation lane (volume, stutter or bend): a title bar
    with an enable switch, FULL RANGE (volume) or AMT. (stutter, bend), MIN and MAX, and RAND.
    and reset.

    The switch, MIN, MAX, AMT. and FULL RANGE write the bypass flag and the dice of the lanes
    KSManager::forEachSelectedAndLinkedSequences yields, without an undo step; RAND. and reset
    regenerate or reset the model's global lane of the mode in one undo step each. A click on
    the title calls onTitleClicked; the owner answers with setCollapsed, which leaves the title
    bar and its switch.

    The header does not listen to the model: the owner pushes the shown values in with
    setRange, setAmount and setEnabledState (no notification, so nothing loops back).
    Message thread only; it takes no lock itself.
*/
class KSUnitController : public juce::Component,
                         public juce::LookAndFeel_V4,
                         public juce::Slider::Listener
{
public:
    /** The title bar: rounded top corners while expanded, the text at 46 % of the expanded
        title row's height, clear of the switch at its right end.
    */
    class HeaderLabelLAF : public juce::LookAndFeel_V4
    {
    public:
        bool reserveToggleSpace = false;
        bool collapsed = false;
        /** The title's height in the last expanded-size layout. */
        int fontBaseHeight = 0;

        void drawLabel (juce::Graphics&, juce::Label&) override;
    };

    /** The enable switch: a disc, with a smaller disc of onColour inside while on. */
    class EnableButtonLAF : public juce::LookAndFeel_V4
    {
    public:
        juce::Colour onColour { juce::Colours::white };
        juce::Colour discColour { KSColours::headerBackground };

        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    };

    /** RAND.: the footer's left half, its bottom-left corner rounded. */
    class FooterButtonLeftLAF : public juce::LookAndFeel_V4
    {
    public:
        juce::Colour textColour { KSColours::pianoRollInactiveText };

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

    /** Reset: the footer's right half, its bottom-right corner rounded; the image is the button's. */
    class FooterButtonRightLAF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** FULL RANGE: the shared full-range look (an ellipsis for a text too long). */
    class FullRangeButtonLAF : public ::FullRangeButtonLAF
    {
    };

    /** mode: KSMode::volume, density (shown as stutter) or bend. */
    KSUnitController (std::uint8_t laneIndex, KSManager& manager, KSMode mode, const juce::String& titleText);
    ~KSUnitController() override;

    /** Called on a click on the title (released inside it, not dragged, no popup-menu click). */
    std::function<void()> onTitleClicked;

    /** Shows a range pushed from the model (taken as it comes); writes nothing. */
    void setRange (int min, int max);
    /** Shows an amount pushed from the model; writes nothing. */
    void setAmount (int value);
    /** The switch's state without notification: the inverse of the mode's bypass flag. */
    void setEnabledState (bool enabled);
    /** The height the rows are laid out in while collapsed. */
    void setExpandedHeight (int height);
    /** Collapsed: only the title bar (at full height) and its switch show. */
    void setCollapsed (bool shouldCollapse);

    int getRangeMin() const noexcept        { return rangeMin; }
    int getRangeMax() const noexcept        { return rangeMax; }
    int getAmount() const noexcept          { return amount; }
    bool isCollapsed() const noexcept       { return collapsed; }
    int getExpandedHeight() const noexcept  { return expandedHeight; }
    KSMode getMode() const noexcept         { return mode; }

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void sliderValueChanged (juce::Slider*) override;

    // The looks come before the controls, so that every control goes before its look.
    FooterButtonLeftLAF footerButtonLeftLook;
    FooterButtonRightLAF footerButtonRightLook;
    FullRangeButtonLAF fullRangeButtonLook;
    HeaderLabelLAF headerLabelLook;
    EnableButtonLAF enableButtonLook;
    KSPlainButtonLAF plainButtonLook;

private:
    KSManager& manager;
    [[maybe_unused]] std::uint8_t laneIndex;
    KSMode mode;

public:
    // The controls, for the owner's MIDI-learn boxes.
    juce::Label title;
    std::unique_ptr<juce::ToggleButton> enableButton;
    juce::TextButton fullRangeButton { "FULL RANGE" };
    /** Stutter and bend only (null in the volume header). */
    std::unique_ptr<KSUnitSlider> amountSlider;
    std::unique_ptr<KSUnitSlider> minSlider;
    std::unique_ptr<KSUnitSlider> maxSlider;
    std::unique_ptr<KSDrawableButton> resetButton;
    juce::TextButton randomizeButton { "RAND." };

private:
    void enableClicked();
    void fullRangeClicked();
    void randomizeClicked();
    void resetClicked();
    void propagateRangeToDice();
    void propagateAmountToDice();
    bool isFirstLaneVolumeBypassed() const;

    int amount = 0;
    int rangeMin = 0;
    int rangeMax = 127;
    bool collapsed = false;
    int expandedHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSUnitController)
};
