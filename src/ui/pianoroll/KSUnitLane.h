#pragma once

#include "model/KSManager.h"
#include "ui/pianoroll/KSSequencerPitchBendOverlay.h"
#include "ui/pianoroll/KSUnitController.h"
#include "ui/pianoroll/KSUnitStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KSRiffView;

/**
    One modulation lane under the piano roll: the header (KSUnitController) at the left and the
    step area at the right. Volume and stutter show a KSUnitStrip there; bend paints the step
    columns itself under a KSSequencerPitchBendOverlay (when built with a riff view) and shows
    its strip, a per-step summary of the global bends, only while collapsed.

    A click on the header's title collapses the lane to a thin row and expands it again (view
    state only: no undo step, not stored). The lane listens to the central model and repaints
    when the global lane of its mode (or, for volume, the notes) changes; it edits nothing
    itself. The owner pushes the dice ranges and bypass flags in with refreshFromSequencer.

    Message thread only.
*/
class KSUnitLane : public juce::Component,
                   public KSManager::Listener
{
public:
    /** mode: volume, density (stutter) or bend; riffView may be null (no overlay). */
    KSUnitLane (KSManager& manager, std::uint8_t laneIndex, KSMode mode, KSRiffView* riffView);
    ~KSUnitLane() override;

    /** Called after every collapse toggle. */
    std::function<void()> onCollapsedChanged;
    /** Set by the owner on the lowest lane: its header area's bottom-left corner is rounded. */
    bool isBottomLane = false;

    /** The lane's height when expanded; a collapsed lane lays itself out again at once. */
    void setExpandedHeight (int height);
    int getExpandedHeight() const noexcept  { return expandedHeight; }

    /** Pushes the lane's dice ranges, amount and bypass flag of the mode into the header
        (without notification) and its step count into the strip; null is ignored.
    */
    void refreshFromSequencer (KSSequencer* sequencer);

    /** The header's title click. */
    void toggleCollapsed();
    bool isCollapsed() const noexcept  { return collapsed; }

    KSMode getMode() const noexcept  { return mode; }
    KSUnitController& getHeader() noexcept  { return *header; }
    KSUnitStrip& getStrip() noexcept  { return *strip; }
    /** Only in a bend lane built with a riff view. */
    KSSequencerPitchBendOverlay* getPitchBendOverlay() noexcept  { return pitchBendOverlay.get(); }

    /** The header area's width of a lane this wide (8.011 %). */
    static int getHeaderAreaWidth (int laneWidth) noexcept;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void globalVolumeChanged() override;
    void globalDensityChanged() override;
    void globalBendsChanged() override;
    void notePatternChanged() override;

private:
    void createControllers();

    KSManager& manager;
    std::uint8_t laneIndex;
    KSMode mode;
    bool collapsed = false;
    int expandedHeight = 0;

    std::unique_ptr<KSUnitController> header;
    std::unique_ptr<KSUnitStrip> strip;
    std::unique_ptr<KSSequencerPitchBendOverlay> pitchBendOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSUnitLane)
};
