#pragma once

#include "ui/look/WidgetTestSupport.h"
#include "ui/pianoroll/KSRiffView.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace riffviewtest
{
/** Reaches what the audio thread and state loads write into a lane: the step count and the
    published play position.
*/
struct LaneInternals : KSSequencerBase
{
    static void setStepsCount (KSSequencerBase& lane, std::uint8_t count)  { lane.*(&LaneInternals::stepsCount) = count; }
    static void setPlayPosition (KSSequencerBase& lane, double steps)      { (lane.*(&LaneInternals::playPosition)).store (steps); }
};

inline KSNote note (int start, int length, int pitch, bool locked = false, bool empty = false)
{
    KSNote n;
    n.step = static_cast<std::uint16_t> (start);
    n.length = static_cast<std::uint16_t> (length);
    n.pitch = static_cast<std::uint8_t> (pitch);
    n.locked = locked;
    n.empty = empty;
    return n;
}

/** Replaces the lane's notes, in this order. */
inline void setNotes (KSSequencer& lane, std::initializer_list<KSNote> notes)
{
    lane.clearNotes();

    for (const auto& n : notes)
        lane.appendNoteEngineSteps (n.step, n.length, n.pitch, n.empty, n.locked);
}

inline std::vector<KSNote> notesOf (KSSequencer& lane)
{
    std::vector<KSNote> notes;
    lane.forEachNote ([&notes] (std::uint8_t, const KSNote& n) { notes.push_back (n); });
    return notes;
}

/** A model with six empty lanes, every gategrid block on, and a view in a headless window
    that shows the given pitches, set up as the panel sets it (multi-riff editing off).

    Sizes: 3298 x 240 gives a margin of 98 and columns exactly 100 px apart (one pixel is one
    hundredth of a step) and rows of 20 px for 12 pitches.
*/
struct RiffViewRig
{
    explicit RiffViewRig (int width = 3298, int height = 240, juce::Range<int> pitches = { 60, 71 })
        : window (width, height)
    {
        for (std::uint8_t i = 0; i < 6; ++i)
        {
            auto& l = lane (i);
            l.clearNotes();
            l.clearGategridLocks();

            for (std::uint8_t b = 0; b < l.getNumGategridBlocks(); ++b)
                l.setGategridBlockActive (b, true, true, false, false);
        }

        view = std::make_unique<KSRiffView> (model(), nullptr);
        view->multiRiffEditing = false;
        view->setVisiblePitchRange (pitches);
        window.addAndMakeVisible (*view);
        view->setBounds (0, 0, width, height);
    }

    KSManager& model()                 { return rig.model(); }
    KSSequencer& lane (int index)      { return *rig.model().getSequencer (static_cast<std::uint8_t> (index)); }
    KSActionManager& history()         { return rig.model().getActionManager(); }

    /** The x of a fractional step position, as the view reads steps from x. */
    float xAt (double step) const
    {
        const auto m = static_cast<double> (view->getLeftMargin());
        return static_cast<float> (m + step * (view->getWidth() - m) / view->getSelectedSequencer().getStepsCount());
    }

    /** The centre of a pitch's row. */
    float yOf (int pitch) const
    {
        const auto pitches = view->getVisiblePitches();
        const auto rows = view->getRowBounds (static_cast<int> (pitches.size()));

        for (std::size_t i = 0; i < pitches.size(); ++i)
            if (pitches[i] == pitch)
                return rows[i].getCentreY();

        return -1.0f;
    }

    juce::Point<float> at (double step, int pitch) const  { return { xAt (step), yOf (pitch) }; }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        down = p;
        view->mouseDown (widgettest::mouseAt (*view, p, mods));
    }

    void drag (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view->mouseDrag (widgettest::mouseAt (*view, p, mods, 1, true, down));
    }

    void release (juce::Point<float> p)
    {
        view->mouseUp (widgettest::mouseAt (*view, p, juce::ModifierKeys(), 1, p != down, down));
    }

    void click (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        press (p, mods);
        release (p);
    }

    kstest::ScopedImageStore images;
    widgettest::ProcessorRig rig;
    kstest::HeadlessDesktopComponent window;
    std::unique_ptr<KSRiffView> view;
    juce::Point<float> down;
};
} // namespace riffviewtest
