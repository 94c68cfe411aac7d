#pragma once

#include "ui/sequencer/ScaleGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class KSManager;

/**
    The scale chooser of the style panel: the sequencer page's scale grid (names on one line)
    in a scrolling viewport, with "SELECT" and "CLOSE" below it.

    A click on a scale previews it on all six lanes as the sequencer page's chooser does: the
    lanes as stashed by prepareToShow(), then that scale with their notes fitted to it.
    "SELECT" (or a double click) keeps the scale without an undo step of its own, "CLOSE"
    puts the lanes back; both then call onClose. Hiding or destroying the popup in another
    way restores nothing: its owner, the style panel, keeps its own copy of the lanes from
    when it opened, which its "CANCEL" restores.

    Threads: message thread. The processor's callback lock is held around the operations on
    the six lanes alone (stash, restore, apply), never around the grid, layout or drawing.
    The popup is its own look and the look of its two buttons; the grid has its own.
*/
class KSGenreScalePopup : public juce::Component,
                          public juce::LookAndFeel_V4
{
public:
    /** onScalePreviewed: after every preview (the owner shows the scale's name);
        onClose: after "SELECT" and "CLOSE" (the owner hides the popup).
    */
    KSGenreScalePopup (KSManager& manager, std::function<void()> onScalePreviewed, std::function<void()> onClose);
    ~KSGenreScalePopup() override;

    /** Refreshes the grid, scrolls it to the selected lane's scale and stashes the six lanes.
        Call it each time before showing.
    */
    void prepareToShow();

    GenreScaleGrid& getScaleGrid() noexcept         { return *scaleGrid; }
    juce::Viewport& getViewport() noexcept          { return viewport; }
    juce::TextButton& getSelectButton() noexcept    { return selectButton; }
    juce::TextButton& getCloseButton() noexcept     { return closeButton; }
    std::uint16_t getOpeningScaleId() const noexcept  { return openingScaleId; }
    std::uint16_t getPendingScaleId() const noexcept  { return pendingScaleId; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

private:
    void previewScale (std::uint16_t scaleId);

    KSManager& manager;
    std::function<void()> onScalePreviewed;
    std::uint16_t openingScaleId = 0;
    std::uint16_t pendingScaleId = 0;
    std::unique_ptr<GenreScaleGrid> scaleGrid;
    juce::Viewport viewport;
    juce::TextButton selectButton { "SELECT" };
    juce::TextButton closeButton { "CLOSE" };
    juce::DropShadowEffect dropShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSGenreScalePopup)
};
