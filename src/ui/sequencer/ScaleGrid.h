#pragma once

#include "model/sequencer/KSGlobal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <list>

class KSManager;

/** One scale of a ScaleGrid: a toggling text button that also reports double clicks and
    ignores a release far from its press (a drag that scrolled the grid).
*/
class ScaleButton : public juce::TextButton
{
public:
    ScaleButton() = default;

    /** Called by a double click (after the click of its second press); empty: nothing. */
    std::function<void()> onDoubleClick;

    /** A release farther from the press than 10 % of the button's height (whole pixels) is
        swallowed: no click. Otherwise the normal button release (a click).
    */
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleButton)
};

/**
    The grid of scale buttons of a scale chooser: one button for each of the 67 factory scales
    and one for each user scale of the process-wide KSUserScales list, six to a row, all in
    one radio group, with the selected lane's scale toggled on.

    A click reports (the scale is a factory scale, its id) to onScaleClicked, a double click
    the id to onScaleDoubleClicked, after the click. The grid changes nothing in the model.
    It does not size itself: the owner sets its bounds (inside a viewport) and calls refresh()
    when the user-scale list or the selected lane's scale may have changed.

    The grid is the look of its buttons. The style panel's chooser uses GenreScaleGrid, which
    differs only in drawing a scale name on one line instead of two.

    Message thread only; reads the user-scale list and the selected lane's scale without a lock.
*/
class ScaleGrid : public juce::Component,
                  public juce::LookAndFeel_V4
{
public:
    using ClickCallback = std::function<void (bool isFactoryScale, std::uint16_t scaleId)>;
    using DoubleClickCallback = std::function<void (std::uint16_t scaleId)>;

    static constexpr int radioGroupId = 10009;
    static constexpr int numColumns = 6;
    static constexpr int numFactoryButtons = KSGlobal::numFactoryScales;

    /** Builds the 67 factory buttons and calls refresh(). */
    ScaleGrid (KSManager& manager, ClickCallback onScaleClicked, DoubleClickCallback onScaleDoubleClicked);
    ~ScaleGrid() override;

    /** One user button per user scale, in list order (texts and handlers refreshed), the
        button of the selected lane's scale on and every other off (no notification; an id
        no button carries leaves all off), then the layout.
    */
    void refresh();

    /** The y of the first button that is on (factory buttons in table order, then user
        buttons in list order); 0 when none is on.
    */
    int getSelectedButtonY() const;

    /** The grid slot (row-major, six columns) of factory button index (0-66): "Blues"
        (index 1) moves behind "Major" and "Minor", every other index keeps its place.
    */
    static int slotOfFactoryButton (int index) noexcept;

    ScaleButton& getFactoryButton (int index) noexcept              { return factoryButtons[(std::size_t) index]; }
    const ScaleButton& getFactoryButton (int index) const noexcept  { return factoryButtons[(std::size_t) index]; }
    std::list<ScaleButton>& getUserButtons() noexcept              { return userButtons; }
    const std::list<ScaleButton>& getUserButtons() const noexcept  { return userButtons; }

    //==============================================================================
    void resized() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    /** The owner's callbacks, as given to the constructor; an empty one is not called. */
    ClickCallback onScaleClicked;
    DoubleClickCallback onScaleDoubleClicked;

protected:
    /** maxTextLines: the lines a scale name may take (2 here, 1 in GenreScaleGrid). */
    ScaleGrid (KSManager& manager, ClickCallback onScaleClicked, DoubleClickCallback onScaleDoubleClicked,
               int maxTextLines);

private:
    /** Clicking toggles, radio group, handlers reporting this scale's id; made visible. */
    void prepareButton (ScaleButton& button, bool isFactoryScale, std::uint16_t scaleId);

    /** On: toggled on when clicking toggles, otherwise held down. */
    static bool isOn (const juce::Button& button, bool isDown) noexcept;

    KSManager& manager;
    std::array<ScaleButton, numFactoryButtons> factoryButtons;
    std::list<ScaleButton> userButtons;
    const int maxTextLines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleGrid)
};

/** The style panel's scale button: the same as the sequencer page's. */
using GenreScaleButton = ScaleButton;

/** The style panel's scale grid: a ScaleGrid whose scale names take one line. */
class GenreScaleGrid final : public ScaleGrid
{
public:
    GenreScaleGrid (KSManager& model, ClickCallback clicked, DoubleClickCallback doubleClicked)
        : ScaleGrid (model, std::move (clicked), std::move (doubleClicked), 1)
    {
    }
};
