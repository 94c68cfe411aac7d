#pragma once

#include "RiffViewTestSupport.h"

#include "model/KSActionManager.h"
#include "ui/pianoroll/KSUnitLane.h"

#include <memory>

namespace unitlanetest
{
using widgettest::mouseAt;

/** A model (with the riff view of RiffViewRig, its lanes emptied) whose global lanes start
    flat: volume 100 without overrides, density 1, no bends; each lane's volume lane on.
*/
struct UnitRig : riffviewtest::RiffViewRig
{
    UnitRig()
    {
        for (int i = 0; i < 6; ++i)
            lane (i).setBypassVolume (false);

        model().setGlobalVolumeAll (100, false);
        model().clearManualGlobalVolumeOverrides (false);
        model().setGlobalDensityAll (1, false);
        model().clearGlobalBends();
    }

    /** A lane of the mode on the window at the given bounds, laid out and refreshed from lane 0. */
    std::unique_ptr<KSUnitLane> makeLane (KSMode mode, juce::Rectangle<int> bounds, bool withRiffView = false)
    {
        auto l = std::make_unique<KSUnitLane> (model(), 0, mode, withRiffView ? view.get() : nullptr);
        window.addAndMakeVisible (*l);
        l->setExpandedHeight (bounds.getHeight());
        l->setBounds (bounds);
        l->refreshFromSequencer (&lane (0));
        return l;
    }

    std::uint8_t volumeOf (int laneIndex, int step)
    {
        const KSRecursiveLock::ScopedLockType sl (lane (laneIndex).getLock());
        return lane (laneIndex).getSteps()[static_cast<std::size_t> (step)].volume;
    }

    bool overrideOf (int laneIndex, int step)
    {
        const KSRecursiveLock::ScopedLockType sl (lane (laneIndex).getLock());
        return lane (laneIndex).getManualVolumeOverrides()[static_cast<std::size_t> (step)];
    }

    std::uint8_t densityOf (int laneIndex, int step)
    {
        const KSRecursiveLock::ScopedLockType sl (lane (laneIndex).getLock());
        return lane (laneIndex).getSteps()[static_cast<std::size_t> (step)].density;
    }

    void setStepVolume (int laneIndex, int step, int volume)
    {
        auto& l = lane (laneIndex);
        const KSRecursiveLock::ScopedLockType sl (l.getLock());
        auto record = l.getSteps()[static_cast<std::size_t> (step)];
        record.volume = static_cast<std::uint8_t> (volume);
        l.setStep (static_cast<std::uint8_t> (step), record, false, false);
    }
};

/** What the contact sheets show: three notes on lane 0, hand-set volumes rising along the
    riff, densities climbing in threes, and three global bends.
*/
inline void fillPictureData (UnitRig& r)
{
    riffviewtest::setNotes (r.lane (0), { riffviewtest::note (0, 800, 60), riffviewtest::note (1000, 400, 62), riffviewtest::note (1600, 1600, 64) });

    for (int s = 0; s < 32; ++s)
    {
        r.model().setManualGlobalVolumeOverride (static_cast<std::uint8_t> (s), static_cast<std::uint8_t> (s < 8 ? 110 : 30 + 3 * s), false);
        r.model().setGlobalDensity (static_cast<std::uint8_t> (s), static_cast<std::uint8_t> (1 + (s / 3) % 8), false);
    }

    r.model().appendGlobalBend ({ 2, 6, 0, 3 });
    r.model().appendGlobalBend ({ 12, 2, 6, 7 });
    r.model().appendGlobalBend ({ 20, 4, 9, 5 });
}

/** Mouse gestures on one component, its press point kept for the drags. */
struct Pointer
{
    explicit Pointer (juce::Component& target) : c (target) {}

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        down = p;
        c.mouseDown (mouseAt (c, p, mods));
    }

    void drag (juce::Point<float> p)
    {
        c.mouseDrag (mouseAt (c, p, juce::ModifierKeys::leftButtonModifier, 1, true, down));
    }

    void release (juce::Point<float> p)
    {
        c.mouseUp (mouseAt (c, p, juce::ModifierKeys(), 1, p != down, down));
    }

    juce::Component& c;
    juce::Point<float> down;
};

/** The riff view laid out so that its step columns span width pixels from its left margin,
    as the panel lines it up with the lanes' step areas.
*/
inline void alignRiffView (KSRiffView& view, int stepAreaWidth, int height)
{
    auto viewWidth = stepAreaWidth;

    for (int i = 0; i < 8; ++i)
    {
        view.setBounds (0, 0, viewWidth, height);
        viewWidth = stepAreaWidth + view.getLeftMargin();
    }

    view.setBounds (0, 0, viewWidth, height);
}
} // namespace unitlanetest
