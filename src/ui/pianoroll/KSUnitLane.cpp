/*
 * Lays out one modulation lane and carries state between the model, the header and the step area.
 * Dice ranges and bypass flags flow in through refreshFromSequencer, while model callbacks lead
 * only to repaints. The collapsed flag is shared by layout, painting and visibility, so
 * toggleCollapsed flips it before it touches the children or tells the owner. Layout and both
 * paint passes derive the header's width from one percentage, which keeps the drawn columns and
 * the child components lined up.
 */
#include "ui/pianoroll/KSUnitLane.h"

#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSRiffView.h"

#include <algorithm>

namespace
{
    // Shared by getHeaderAreaWidth, paint and paintOverChildren, so a change here moves the layout
    // and the drawing together. The layout truncates to whole pixels and the painting does not: a
    // lane 1000 wide gives 80 and 80.11.
    constexpr float headerPercent = 8.011f;

    juce::String titleOf (KSMode mode)
    {
        return mode == KSMode::volume ? "VOLUME" : mode == KSMode::bend ? "BEND" : "STUTTER";
    }
}

//==============================================================================
KSUnitLane::KSUnitLane (KSManager& model, std::uint8_t lane, KSMode laneMode, KSRiffView* riffView)
    : manager (model)
    , laneIndex (lane)
    , mode (laneMode)
{
    header = std::make_unique<KSUnitController> (laneIndex, manager, mode, titleOf (mode));
    addAndMakeVisible (*header);
    createControllers();

    strip = std::make_unique<KSUnitStrip> (manager, laneIndex, mode);
    addChildComponent (*strip);
    // A bend lane starts expanded, where the overlay and the painted columns take the strip's
    // place.
    strip->setVisible (mode != KSMode::bend);

    if (mode == KSMode::bend && riffView != nullptr)
    {
        pitchBendOverlay = std::make_unique<KSSequencerPitchBendOverlay> (*riffView, manager, laneIndex);
        pitchBendOverlay->setInterceptsMouseClicks (true, true);
        addAndMakeVisible (*pitchBendOverlay);
    }

    // Registered last because the model callbacks dereference strip without a null check.
    manager.addListener (this);
}

KSUnitLane::~KSUnitLane()
{
    // Unregistering comes first, so that no model callback can reach a strip that is already gone.
    manager.removeListener (this);
    pitchBendOverlay.reset();
    strip.reset();
    header.reset();
}

void KSUnitLane::createControllers()
{
    // Capturing this is sound because the lane owns the header, and with it the callback.
    header->onTitleClicked = [this] { toggleCollapsed(); };
}

int KSUnitLane::getHeaderAreaWidth (int laneWidth) noexcept
{
    return std::min (laneWidth, static_cast<int> (static_cast<float> (laneWidth) * headerPercent / 100.0f));
}

//==============================================================================
void KSUnitLane::setExpandedHeight (int height)
{
    if (height == expandedHeight)
        return;

    expandedHeight = height;

    // A collapsed lane's own bounds do not depend on this value, so the header's new row height
    // has to be passed on by hand. An expanded lane just stores it for its next resized.
    if (collapsed)
        resized();
}

void KSUnitLane::refreshFromSequencer (KSSequencer* sequencer)
{
    if (sequencer == nullptr)
        return;

    if (header != nullptr)
    {
        const auto& dice = sequencer->getDice();

        if (mode == KSMode::volume)
        {
            const auto range = dice.getVolumeRange();
            header->setRange (range.getStart(), range.getEnd());
            header->setEnabledState (! sequencer->isBypassVolume());
        }
        else if (mode == KSMode::bend)
        {
            const auto range = dice.getBendRange();
            header->setRange (range.getStart(), range.getEnd());
            // The amount is capped for display only: a stored 130 shows as 100, and the dice keep
            // their value.
            header->setAmount (std::min<int> (dice.getBendStepsPercent(), 100));
            header->setEnabledState (! sequencer->isBypassBend());
        }
        else
        {
            const auto range = dice.getDensityRange();
            header->setRange (range.getStart(), range.getEnd());
            header->setAmount (std::min<int> (dice.getDensityStepsPercent(), 100));
            header->setEnabledState (! sequencer->isBypassDensity());
        }
    }

    if (strip != nullptr)
        strip->refreshFromSequencer (sequencer);
}

void KSUnitLane::toggleCollapsed()
{
    collapsed = ! collapsed;
    header->setCollapsed (collapsed);

    strip->setCollapsed (collapsed);
    // Volume and stutter keep the strip in both states; bend swaps it with the overlay.
    strip->setVisible (collapsed || mode != KSMode::bend);

    if (pitchBendOverlay != nullptr)
        pitchBendOverlay->setVisible (! collapsed);

    // The owner is told only after the children have switched, so it can query or resize the lane
    // in its new state.
    if (onCollapsedChanged != nullptr)
        onCollapsedChanged();

    repaint();
}

//==============================================================================
void KSUnitLane::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto headerWidth = getHeaderAreaWidth (w);

    if (header != nullptr)
    {
        const auto e = std::max (expandedHeight, 0);
        // The same inset as for the real bounds below, applied to the expanded height, so the
        // header's rows keep their size while the lane is thin. For 200 the inset is 2 (2.92
        // truncated), which leaves 196.
        header->setExpandedHeight (std::max (0, e - 2 * static_cast<int> (static_cast<float> (e) * 1.46f / 100.0f)));

        const auto x = static_cast<int> (static_cast<float> (w) * 0.0625f / 100.0f);
        const auto y = static_cast<int> (static_cast<float> (h) * 1.46f / 100.0f);
        header->setBounds (x, y, std::max (0, headerWidth - 2 * x), std::max (0, h - 2 * y));
    }

    const juce::Rectangle<int> stepArea (headerWidth, 0, w - headerWidth, h);

    if (strip != nullptr)
        strip->setBounds (stepArea);

    // While collapsed the hidden overlay keeps its last expanded bounds.
    if (pitchBendOverlay != nullptr && ! collapsed)
    {
        pitchBendOverlay->setBounds (stepArea);
        // Keeps the overlay above the strip, which shares its area; false leaves the keyboard
        // focus where it is.
        pitchBendOverlay->toFront (false);
    }

    if (strip != nullptr)
        strip->refreshFromSequencer (manager.getSequencer (laneIndex));
}

void KSUnitLane::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto a = std::min (w, w * headerPercent / 100.0f);

    g.setColour (KSColours::controlPanelModeSelectorBackground);

    if (isBottomLane)
    {
        juce::Path area;
        area.addRoundedRectangle (0.0f, 0.0f, a, h, 9.0f, 9.0f, false, false, true, false);
        g.fillPath (area);
    }
    else
    {
        g.fillRect (0.0f, 0.0f, a, h);
    }

    const auto* sequencer = manager.getSequencer (laneIndex);

    // In the other cases the strip covers the step area, or there is no step count to draw from.
    if (collapsed || mode != KSMode::bend || sequencer == nullptr)
        return;

    const auto n = static_cast<int> (sequencer->getStepsCount());

    if (n <= 0)
        return;

    const auto group = KSUnitStrip::getShadingGroupSize (sequencer);
    const auto cw = (w - a) / static_cast<float> (n);

    for (int i = 0; i < n; ++i)
    {
        // Integer division gives the steps of one group the same shade: with a group of 4, steps 0
        // to 3 are dark and 4 to 7 light.
        g.setColour ((i / group) % 2 == 0 ? KSColours::blackStep : KSColours::whiteStep2);
        g.fillRect (a + static_cast<float> (i) * cw, 0.0f, cw, h);
    }

    g.setColour (KSUnitStrip::getStepBoundaryColour());

    // Starts at 1 because the left edge of the first step is drawn in paintOverChildren.
    for (int i = 1; i < n; ++i)
    {
        const auto x = a + static_cast<float> (i) * cw;
        g.fillRect (x - 0.5f, 0.0f, 1.0f, h);
        g.fillRect (x, 0.0f, 1.0f, h);
    }
}

void KSUnitLane::paintOverChildren (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    // The line thickness follows the height but never drops below one pixel: 400 gives 2, 100
    // gives 1.
    const auto t = std::max (1.0f, h * 0.005f);

    g.setColour (KSUnitStrip::getStepBoundaryColour());
    g.fillRect (0.0f, 0.0f, w, t);
    g.fillRect (w * headerPercent / 100.0f, 0.0f, t, h);
}

//==============================================================================
void KSUnitLane::globalVolumeChanged()
{
    if (mode == KSMode::volume)
        strip->repaint();
}

void KSUnitLane::globalDensityChanged()
{
    // Any mode other than volume and bend counts as stutter, as in titleOf and
    // refreshFromSequencer.
    if (mode != KSMode::volume && mode != KSMode::bend)
        strip->repaint();
}

void KSUnitLane::globalBendsChanged()
{
    if (mode != KSMode::bend)
        return;

    if (collapsed)
        strip->repaint();

    repaint();
}

void KSUnitLane::notePatternChanged()
{
    if (mode == KSMode::volume)
        strip->repaint();
}
