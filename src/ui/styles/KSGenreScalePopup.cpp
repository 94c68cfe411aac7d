/*
 * Runs a scale audition on the lanes: showing the popup stashes them, each click on the grid
 * rebuilds them from that stash with the clicked scale, and the two buttons end the session. Two
 * ids steer this: the selected lane's scale at opening and the last one previewed; while they are
 * equal, neither button touches the lanes. prepareToShow() has to run before the first preview,
 * since every restore reads the stash it takes. The same object also serves as look-and-feel for
 * its buttons.
 */
#include "ui/styles/KSGenreScalePopup.h"

#include "model/KSManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSScaleChooserColours.h"
#include "ui/sequencer/KSScaleChooserParts.h"

namespace colours = KSScaleChooserColours;
namespace parts = KSScaleChooserParts;

KSGenreScalePopup::KSGenreScalePopup (KSManager& m, std::function<void()> previewed, std::function<void()> onClose)
    : manager (m), onScalePreviewed (std::move (previewed))
{
    setLookAndFeel (this);

    // The second callback looks up selectButton.onClick only when it runs, so the grid can be
    // built before that handler is assigned. Going through the handler gives both ways of
    // accepting a scale the same ending.
    scaleGrid = std::make_unique<GenreScaleGrid> (manager,
                                                  [this] (bool, std::uint16_t id) { previewScale (id); },
                                                  [this] (std::uint16_t)
                                                  {
                                                      // The click has previewed the scale already.
                                                      if (selectButton.onClick)
                                                          selectButton.onClick();
                                                  });

    parts::setUpViewport (viewport, *scaleGrid);
    addAndMakeVisible (viewport);

    selectButton.onClick = [this, onClose]
    {
        // Applying a scale from the style panel opens no undo step: the panel's "CANCEL"
        // is what takes it back.
        if (pendingScaleId != openingScaleId)
        {
            // One lock spans both calls, so an audio block cannot run between them and play the
            // restored lanes without the chosen scale. It is released before onClose runs.
            const KSManager::ScopedCallbackLock cl (manager.getProcessor());
            parts::restoreLanes (manager);
            parts::applyScale (manager, pendingScaleId);
        }

        if (onClose)
            onClose();
    };
    addAndMakeVisible (selectButton);

    closeButton.onClick = [this, onClose]
    {
        if (pendingScaleId != openingScaleId)
        {
            const KSManager::ScopedCallbackLock cl (manager.getProcessor());
            parts::restoreLanes (manager);
        }

        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    dropShadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x66), 5, { 3, 3 }));
    setComponentEffect (&dropShadow);
}

KSGenreScalePopup::~KSGenreScalePopup()
{
    // Both pointers refer to parts of this object that are destroyed before the Component base, so
    // they are cleared while still valid.
    setComponentEffect (nullptr);
    setLookAndFeel (nullptr);
}

void KSGenreScalePopup::prepareToShow()
{
    // The grid's height follows the number of user scales.
    scaleGrid->refresh();
    // Called directly because the popup's own size may not have changed, in which case JUCE would
    // not call it. It comes before the scroll, which the viewport limits to the content's current
    // height.
    resized();
    viewport.setViewPosition (0, scaleGrid->getSelectedButtonY());

    // Equal ids mean "nothing previewed yet". Opening on id 3 and clicking 5, then 7, leaves 3 and
    // 7, and the lanes hold the stash with 7 applied.
    openingScaleId = pendingScaleId = parts::getSelectedLaneScaleId (manager);

    const KSManager::ScopedCallbackLock cl (manager.getProcessor());
    parts::stashLanes (manager);
}

void KSGenreScalePopup::previewScale (std::uint16_t scaleId)
{
    pendingScaleId = scaleId;

    {
        // Every preview starts from the lanes as they were stashed, never from the last one.
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        parts::restoreLanes (manager);
        parts::applyScale (manager, scaleId);
    }

    // Runs after the lock's scope has ended, so the owner's display update does not hold up audio.
    if (onScalePreviewed)
        onScalePreviewed();
}

//==============================================================================
void KSGenreScalePopup::resized()
{
    const auto layout = parts::layOutGrid (*this, viewport, *scaleGrid);

    // "SELECT" and "CLOSE" take the last two of six equal columns.
    auto grid = parts::makeButtonRowGrid (*scaleGrid);
    grid.items = { juce::GridItem().withArea (1, 1, 2, 5), juce::GridItem (selectButton).withArea (1, 5),
                   juce::GridItem (closeButton).withArea (1, 6) };
    grid.performLayout (layout.buttonRow);
}

void KSGenreScalePopup::paint (juce::Graphics& g)
{
    parts::paintFrame (g, getWidth(), getHeight());
}

void KSGenreScalePopup::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // "CLOSE" is drawn as a scale of the grid; "SELECT" keeps its own colour.
    if (&button != &selectButton)
    {
        scaleGrid->drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (colours::selectButtonBackgroundColour);
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 7.0f / 100.0f);
}

void KSGenreScalePopup::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    // A toggling button is lit by its state, a plain one only while pressed; "SELECT" takes the
    // selected colour either way.
    const auto on = button.getClickingTogglesState() ? button.getToggleState() : shouldDrawButtonAsDown;
    g.setColour (&button == &selectButton || on ? colours::selectedScaleTextColour : colours::dropdownInactiveTextColour);
    g.setFont (KSFonts::nexaBold ((float) button.getHeight() * 30.0f / 100.0f, 0.1f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}
