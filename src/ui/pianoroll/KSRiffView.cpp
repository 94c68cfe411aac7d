/*
 * Maps between view coordinates and the steps and pitches of the edited lane, keeps one note
 * selected by value, and decides when the roll is drawn again. resized() builds the step columns
 * from the lane's step count, and the rows come from the visible pitch list, so hit tests and
 * layout share the same source. Model callbacks arrive through the listener lists joined in the
 * constructor and end in redraw(), which marks the picture stale and passes to requestRepaint().
 * That either repaints at once or leaves flags for timerCallback(). A change of lane or step count
 * has to run resized() as well, because the columns depend on it.
 */
#include "ui/pianoroll/KSRiffView.h"

#include "audio/KSPlayhead.h"

#include <algorithm>
#include <cmath>

// Construction, geometry, the note selection, the reactions to the model and the repaint
// policy of the piano roll. Gestures: KSRiffView.Editing.cpp; drawing: KSRiffView.Painting.cpp;
// playhead: KSRiffView.Position.cpp; MIDI-file drop: KSRiffView.Import.cpp.

namespace
{
    constexpr int numLanes = 6;
    /** A drag redraws the roll at most 30 times a second. */
    constexpr int gestureRepaintIntervalMs = 33;
}

//==============================================================================
KSRiffView::KSRiffView (KSManager& model, juce::MouseListener* wheel)
    : manager (model),
      selectedLane (model.getSequencer (0)),
      selectedDice (&selectedLane->getDice()),
      wheelListener (wheel),
      playhead (model, *selectedLane, [this] { return getStepWidth(); })
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    gestureStep.onLost = [this] { endGesture(); };

    // Children are stacked in the order they are added, so the playhead lies below the step
    // sliders, and the import overlay, added last, lies above both.
    addAndMakeVisible (playhead);

    // A slider is made for every possible step up front, so a change of step count only moves
    // sliders and never creates or deletes them.
    for (int step = 0; step < static_cast<int> (numLaneSteps); ++step)
        addChildComponent (stepSliders.add (new KSSequencerSlider (manager, this, static_cast<std::uint8_t> (step), selectedIndex)));

    addChildComponent (importOverlay);

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        if (auto* lane = manager.getSequencer (i))
        {
            // The destructor has to undo exactly these three registrations for each lane.
            lane->addListener (this);
            lane->getDice().addListener (this);
            lane->getScale().addListener (this);
        }
    }

    for (auto* slider : stepSliders)
        slider->setVisible (true);
}

KSRiffView::~KSRiffView()
{
    // A view closed in the middle of a drag never sees the mouse-up: its undo step would
    // stay open and swallow every later edit into it.
    endGesture();

    // The lanes outlive the view, so a registration left behind would make them call a destroyed
    // listener.
    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        if (auto* lane = manager.getSequencer (i))
        {
            lane->removeListener (this);
            lane->getDice().removeListener (this);
            lane->getScale().removeListener (this);
        }
    }
}

//==============================================================================
void KSRiffView::setSelectedSequencerIndex (std::uint8_t index)
{
    auto* lane = index < numLanes ? manager.getSequencer (index) : nullptr;

    if (lane == nullptr)
        return;

    // Choosing the same lane again keeps the note selection but still runs the layout and redraw
    // below.
    if (index != selectedIndex)
        clearSelectedNote();

    // These three must always name the same lane: callbacks compare against selectedIndex while
    // the geometry reads selectedLane.
    selectedIndex = index;
    selectedLane = lane;
    selectedDice = &lane->getDice();

    for (auto* slider : stepSliders)
        slider->setSequencer (index);

    // The view's size has not changed, so the framework will not call this itself. It has to
    // follow the switch of selectedLane, whose step count sets the number of columns.
    resized();
    redraw();
}

void KSRiffView::setScaleFoldEnabled (bool shouldFold)
{
    if (shouldFold == scaleFoldEnabled)
        return;

    scaleFoldEnabled = shouldFold;
    redraw();
}

void KSRiffView::setVisiblePitchRange (juce::Range<int> lowestAndHighest)
{
    // The flag is part of the test because the first call must take effect even when it passes the
    // default 48 to 84: it switches getUnifiedPitchRange() from the lanes' ranges to this one.
    if (hasVisiblePitchRange && visiblePitchRange == lowestAndHighest)
        return;

    visiblePitchRange = lowestAndHighest;
    hasVisiblePitchRange = true;
    redraw();
}

void KSRiffView::redrawAll()
{
    redraw (true);
}

//==============================================================================
int KSRiffView::getLeftMargin() const noexcept
{
    // Truncated, not rounded: a width of 850 gives 25.5 and so a margin of 25.
    return static_cast<int> (static_cast<double> (static_cast<float> (getWidth()) * 3.0f) / 100.0);
}

float KSRiffView::getStepWidth() const noexcept
{
    const int n = selectedLane->getStepsCount();

    if (n <= 0)
        return 0.0f;

    return static_cast<float> (getWidth() - getLeftMargin()) / static_cast<float> (n);
}

void KSRiffView::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int m = getLeftMargin();
    const int n = selectedLane->getStepsCount();

    // The playhead starts at the margin, so its own x of 0 is step 0 and a position times
    // getStepWidth() needs no offset.
    playhead.setBounds (m, 0, std::max (0, w - m), h);

    stepColumns.items.clearQuick();

    // A basis of 0 with equal grow factors gives each step the same share of the width, whatever
    // the count. The margins of neighbouring columns add up to a gap of 0.4 px.
    for (int i = 0; i < n; ++i)
        stepColumns.items.add (juce::FlexItem().withFlex (1.0f, 1.0f, 0.0f).withMargin (0.2f));

    stepColumns.performLayout (juce::Rectangle<float> (static_cast<float> (m), 0.0f,
                                                       static_cast<float> (std::max (0, w - m)), static_cast<float> (h)));

    for (int s = 0; s < std::min ({ n, stepSliders.size(), static_cast<int> (numLaneSteps) }); ++s)
    {
        const auto column = stepColumns.items.getReference (s).currentBounds;
        stepSliders.getUnchecked (s)->setBounds (juce::roundToInt (column.getX()), juce::roundToInt (column.getY()),
                                                 juce::roundToInt (column.getWidth()), juce::roundToInt (column.getHeight()));
    }

    importOverlay.setBounds (getLocalBounds());
}

KSSequencerSlider* KSRiffView::getStepSliderAt (juce::Point<int> position) const
{
    // Sliders from the step count on are left out, because resized() does not place them and they
    // keep whatever bounds they had before.
    const int n = std::min (static_cast<int> (selectedLane->getStepsCount()), stepSliders.size());

    for (int s = 0; s < n; ++s)
        if (stepSliders.getUnchecked (s)->getBounds().contains (position))
            return stepSliders.getUnchecked (s);

    return nullptr;
}

float KSRiffView::getTimelineXForStepPosition (float position, int columnOffset) const
{
    const int n = selectedLane->getStepsCount();
    const int count = stepColumns.items.size();

    if (n <= 0 || count == 0)
        return 0.0f;

    // A column moved outside the existing ones by columnOffset yields nothing, which the code
    // below turns into an x of 0.
    const auto column = [this, count] (int i) -> std::optional<juce::Rectangle<float>>
    {
        if (juce::isPositiveAndBelow (i, count))
            return stepColumns.items.getReference (i).currentBounds;

        return std::nullopt;
    };

    const float p = juce::jlimit (0.0f, static_cast<float> (n), position);

    if (p < static_cast<float> (n))
    {
        // Interpolates from the left edge of column k to the left edge of the next one, so the gap
        // between them is covered too. Position 2.25 lies a quarter of the way from column 2 to
        // column 3. The last step has no next column and uses a column's width instead.
        const int k = juce::jlimit (0, n - 1, static_cast<int> (std::floor (p)));
        const float x0 = column (k + columnOffset).has_value() ? column (k + columnOffset)->getX() : 0.0f;
        float x1 = 0.0f;

        if (k + 1 < n)
            x1 = column (k + 1 + columnOffset).has_value() ? column (k + 1 + columnOffset)->getX() : 0.0f;
        else
            x1 = x0 + (column (k).has_value() ? column (k)->getWidth() : 0.0f);

        return x0 + (p - static_cast<float> (k)) * (x1 - x0);
    }

    // Position n, the end of the last step, has no column of its own and maps to the last column's
    // right edge.
    const auto last = column (n - 1 + columnOffset);
    return last.has_value() ? last->getRight() : 0.0f;
}

double KSRiffView::getStep (float x) const
{
    const int w = getWidth();
    const int n = selectedLane->getStepsCount();
    const double m = static_cast<double> (getLeftMargin());

    if (n <= 0 || static_cast<double> (w) <= m)
        return 0.0;

    // An x over the keyboard column gives a negative step, which the final clamp turns into 0.
    // With a width of 1000, a margin of 30 and 16 steps, a column is 60.625 wide, so x = 999 gives
    // about 15.98 and getStepIndex() returns 15.
    const double clamped = juce::jlimit (0.0, static_cast<double> (std::max (0, w - 1)), static_cast<double> (x));
    const double step = (clamped - m) / ((static_cast<double> (w) - m) / static_cast<double> (n));
    return juce::jlimit (0.0, static_cast<double> (n), step);
}

int KSRiffView::getStepIndex (float x) const
{
    return std::min (static_cast<int> (getStep (x)), static_cast<int> (selectedLane->getStepsCount()));
}

std::optional<int> KSRiffView::getPitchAt (float y) const
{
    const auto pitches = getVisiblePitches();
    const int c = static_cast<int> (pitches.size());
    const int h = getHeight();

    if (c == 0 || h <= 0)
        return std::nullopt;

    const double clamped = juce::jlimit (0.0, static_cast<double> (h - 1), static_cast<double> (y));
    // Rows are counted from the top here while the pitches run from the lowest up, hence the
    // reversed index. With 24 rows on a height of 480, y = 50 gives row 2 and so pitches[21].
    const int r = juce::jlimit (0, c - 1, static_cast<int> (static_cast<double> (c) * clamped / static_cast<double> (h)));
    return pitches[static_cast<std::size_t> (c - 1 - r)];
}

juce::Range<int> KSRiffView::getUnifiedPitchRange() const
{
    if (hasVisiblePitchRange)
        return visiblePitchRange;

    std::optional<juce::Range<int>> unified;

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        const auto* lane = manager.getSequencer (i);

        if (lane == nullptr || ! lane->isSelected())
            continue;

        const auto range = lane->getDice().getPitchRange();
        const int start = juce::jlimit (0, 127, range.getStart());
        const int end = juce::jlimit (0, 127, range.getEnd());

        // The ranges are joined, including any gap between them: lanes at 48 to 60 and 65 to 72
        // show 48 to 72.
        unified = unified.has_value() ? juce::Range<int> (std::min (unified->getStart(), start), std::max (unified->getEnd(), end))
                                      : juce::Range<int> (start, end);
    }

    if (! unified.has_value())
        return { 48, 84 };

    return { unified->getStart(), std::max (unified->getEnd(), unified->getStart()) };
}

std::vector<int> KSRiffView::getVisiblePitches (juce::Range<int> range) const
{
    // During a gesture that froze the rows, the range argument and the fold state are both
    // ignored, so rows do not move under the mouse.
    if (! frozenPitches.empty())
        return frozenPitches;

    std::vector<int> pitches;
    const auto& scale = selectedLane->getScale();

    // Both ends count, unlike the usual exclusive end of juce::Range: 48 to 84 gives 37 rows when
    // unfolded.
    for (int p = std::max (range.getStart(), 0); p <= std::min (range.getEnd(), 127); ++p)
        if (! scaleFoldEnabled || scale.isInScale (p))
            pitches.push_back (p);

    return pitches;
}

std::vector<juce::Rectangle<float>> KSRiffView::getRowBounds (int count) const
{
    juce::FlexBox rows;
    // Reversed so that the first item lands at the bottom and rectangle i belongs to entry i of
    // the pitch list.
    rows.flexDirection = juce::FlexBox::Direction::columnReverse;

    for (int i = 0; i < count; ++i)
        rows.items.add (juce::FlexItem().withFlex (1.0f, 1.0f, 0.0f).withMargin (0.2f));

    rows.performLayout (getLocalBounds().toFloat());

    std::vector<juce::Rectangle<float>> bounds;
    bounds.reserve (static_cast<std::size_t> (std::max (0, count)));

    for (const auto& item : rows.items)
        bounds.push_back (item.currentBounds);

    return bounds;
}

KSSequencer* KSRiffView::getTargetSequencerForStep (std::uint8_t step) const
{
    if (multiRiffEditing)
    {
        // The lowest lane index wins when several lanes qualify. The fallback below returns the
        // edited lane even if it is muted or not selected.
        for (std::uint8_t i = 0; i < numLanes; ++i)
        {
            auto* lane = manager.getSequencer (i);

            if (lane != nullptr && lane->isSelected() && isAudible (*lane)
                && lane->getGategridBlockActive (lane->getGategridBlockOfStep (step)))
                return lane;
        }
    }

    return selectedLane;
}

bool KSRiffView::isAudible (const KSSequencer& lane) const
{
    bool anySolo = false;

    // Solo counts on every lane, selected or not. Once one is soloed the mute flags no longer
    // matter, so a lane that is both soloed and muted is audible.
    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (const auto* other = manager.getSequencer (i); other != nullptr && other->isSoloed())
            anySolo = true;

    return anySolo ? lane.isSoloed() : ! lane.isMuted();
}

bool KSRiffView::isShown (const KSSequencer& lane) const
{
    return lane.isSelected() && isAudible (lane);
}

KSNoteList KSRiffView::copyNotes (KSSequencer& lane)
{
    KSNoteList notes;
    // The order of the copy matters: a note's place in this list is the index that the selection
    // stores.
    lane.forEachNote ([&notes] (std::uint8_t, const KSNote& note) { notes.push_back (note); });
    return notes;
}

//==============================================================================
void KSRiffView::setSelectedNote (std::uint8_t lane, std::uint8_t note)
{
    // Dropped first, so an invalid lane or note index leaves nothing selected instead of keeping
    // the old note.
    hasSelectedNote = false;

    if (auto* sequencer = lane < numLanes ? manager.getSequencer (lane) : nullptr)
    {
        const auto notes = copyNotes (*sequencer);

        if (note < notes.size())
        {
            hasSelectedNote = true;
            selectedNoteLane = lane;
            selectedNoteIndex = note;
            selectedNoteValue = notes[note];
        }
    }

    redraw();
}

bool KSRiffView::getSelectedNote (std::uint8_t& lane, std::uint8_t& note, KSNote* value)
{
    if (! hasSelectedNote)
        return false;

    auto* sequencer = manager.getSequencer (selectedNoteLane);

    if (sequencer == nullptr)
    {
        clearSelectedNote();
        return false;
    }

    const auto notes = copyNotes (*sequencer);

    // An edit elsewhere may have shifted the notes, so the stored index is trusted only while it
    // still holds the same value. If an earlier note was removed, a selection at index 5 is found
    // again at 4. Among equal notes the first one is taken. When the function returns false, the
    // output arguments are left untouched.
    if (selectedNoteIndex >= notes.size() || notes[selectedNoteIndex] != selectedNoteValue)
    {
        const auto found = std::find (notes.begin(), notes.end(), selectedNoteValue);

        if (found == notes.end())
        {
            clearSelectedNote();
            return false;
        }

        selectedNoteIndex = static_cast<std::uint8_t> (std::distance (notes.begin(), found));
    }

    lane = selectedNoteLane;
    note = selectedNoteIndex;

    if (value != nullptr)
        *value = selectedNoteValue;

    return true;
}

void KSRiffView::clearSelectedNote()
{
    hasSelectedNote = false;
    redraw();
}

//==============================================================================
void KSRiffView::redraw (bool withStepSliders)
{
    needsRedraw = true;
    requestRepaint (withStepSliders);
}

void KSRiffView::requestRepaint (bool withStepSliders)
{
    // Both conditions are needed: a drag with the transport stopped repaints immediately.
    if (currentAction != noAction && manager.getPlayhead().position.load (std::memory_order_relaxed) >= 0)
    {
        repaintPending = true;
        // Once set, the flag stays set until the tick, so a later request without sliders cannot
        // cancel an earlier one with them.
        sliderRepaintPending = sliderRepaintPending || withStepSliders;

        // Starting a running timer resets its interval, so a dense stream of drag events would
        // keep pushing the tick back.
        if (! isTimerRunning())
            startTimer (gestureRepaintIntervalMs);

        return;
    }

    repaint();

    if (withStepSliders)
        repaintStepSliders();
}

void KSRiffView::repaintStepSliders()
{
    const int n = std::min (static_cast<int> (selectedLane->getStepsCount()), stepSliders.size());

    for (int s = 0; s < n; ++s)
        stepSliders.getUnchecked (s)->repaint();
}

void KSRiffView::timerCallback()
{
    // The slider repaint includes the view's own, so this branch clears both flags.
    if (sliderRepaintPending)
    {
        repaintPending = false;
        sliderRepaintPending = false;
        // requestRepaint() does not mark the picture stale by itself, so each tick does it before
        // repainting.
        needsRedraw = true;
        repaint();
        repaintStepSliders();
    }
    else if (repaintPending)
    {
        repaintPending = false;
        needsRedraw = true;
        repaint();
    }
    else
    {
        // A tick with nothing held back ends the timer, and the next held request starts it again.
        stopTimer();
        return;
    }

    // After the gesture, requests repaint directly, so the timer has no more work once the held
    // repaint is done.
    if (currentAction == noAction)
        stopTimer();
}

//==============================================================================
void KSRiffView::stepPatternUpdated()                              { redraw (true); }
void KSRiffView::notePatternUpdated()                              { redraw (true); }
// The reporting lane is ignored, because a mute or solo on one lane can change which of the others
// are audible and therefore drawn.
void KSRiffView::muteChanged (std::uint8_t, bool)                  { redraw (true); }
void KSRiffView::soloChanged (std::uint8_t, bool)                  { redraw (true); }
void KSRiffView::gategridStateChanged (std::uint8_t)               { redraw (true); }
void KSRiffView::rangeChanged (std::uint8_t, const KSSequencerRange&) { redraw(); }
void KSRiffView::quantizationChanged (std::uint8_t, KSNoteLength) { redraw(); }
void KSRiffView::foldActiveChanged (std::uint8_t, bool)           { redraw(); }
void KSRiffView::pitchRangeChanged (std::uint8_t, const juce::Range<int>&) { redraw(); }

void KSRiffView::staccatoAllChanged (std::uint8_t lane, bool)
{
    if (lane == selectedIndex)
        redraw (true);
}

void KSRiffView::legatoAllChanged (std::uint8_t lane, bool)
{
    if (lane == selectedIndex)
        redraw (true);
}

void KSRiffView::stepChanged (std::uint8_t step)
{
    // Only this slider is repainted, at once and even during a gesture. The cached picture of the
    // roll is not marked stale.
    if (step < stepSliders.size())
        stepSliders.getUnchecked (step)->repaint();
}

void KSRiffView::stepsCountChanged (std::uint8_t, std::uint8_t)
{
    // The columns are rebuilt before the redraw, since the view keeps its size and no layout would
    // follow otherwise.
    resized();
    redraw();
}

void KSRiffView::showScaleActiveChanged (std::uint8_t lane, bool)
{
    if (lane == selectedIndex)
        redraw();
}

// The rows follow the scale while folded, and the cells' scale tint while the lane shows
// its scale.
void KSRiffView::scaleKeyChanged (std::uint8_t lane, std::uint8_t)
{
    // The reporting lane is known to be the edited one by the time selectedLane is asked whether
    // it shows its scale.
    if (lane == selectedIndex && (scaleFoldEnabled || selectedLane->isShowScaleActive()))
        redraw();
}

void KSRiffView::scaleTypeChanged (std::uint8_t lane, std::uint8_t)
{
    if (lane == selectedIndex && (scaleFoldEnabled || selectedLane->isShowScaleActive()))
        redraw();
}
