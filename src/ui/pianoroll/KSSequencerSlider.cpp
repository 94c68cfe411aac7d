/*
 * Draws one step's volume or density as a vertical line with a dot and a number, and turns mouse
 * drags and value box changes into edits of that step. The lane's current mode picks an entry from
 * a table of accessors and ranges, and both drawing and editing go through that entry. Edits copy
 * the step out of the lane, change the copy and hand it back with setStep. During a drag the
 * pressed slider acts as the origin: it walks the pointer's path across the riff view and passes
 * the event to the other sliders it crosses, which read the shared lock or value from it.
 */
#include "ui/pianoroll/KSSequencerSlider.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSRiffView.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The box's values in a mode: the mode's range, the volume range for the modes that show
    nothing.
*/
juce::Range<int> boxRangeForMode (KSMode mode)
{
    return mode == KSMode::density ? juce::Range<int> (1, 8) : juce::Range<int> (0, 127);
}

// An index without a lane falls back to lane 0, which must exist because its pointer is
// dereferenced unchecked.
KSSequencer& laneOf (KSManager& model, std::uint8_t index)
{
    auto* lane = model.getSequencer (index);
    return lane != nullptr ? *lane : *model.getSequencer (0);
}
} // namespace

// The value box's range is read through sequencer, so sequencer has to be initialised before
// valueBox.
KSSequencerSlider::KSSequencerSlider (KSManager& model, KSRiffView* view, std::uint8_t step, std::uint8_t laneIndex)
    : manager (model),
      sequencer (&laneOf (model, laneIndex)),
      riffView (view),
      stepIndex (step),
      valueBox (model, boxRangeForMode (sequencer->getMode()), false, false, false, true)
{
    setInterceptsMouseClicks (false, false);
    // A lost gesture gets no mouse-up, so this does the same cleanup: it closes the undo step and
    // clears the lock value meant for that drag only.
    gestureStep.onLost = [this]
    {
        closeGestureStep();
        lockDragValue = false;
    };

    addChildComponent (valueBox);
    valueBox.addListener (this);
    sequencer->addListener (this);

    ModeProperties volume;
    // The accessors return references into the step they are given. Writing through them changes
    // only the caller's copy until setStep stores it.
    volume.value = [] (KSStep& s) -> std::uint8_t& { return s.volume; };
    volume.lock = [] (KSStep& s) -> bool& { return s.lockVolume; };
    volume.diceLock = [] (const KSDice& d) { return d.isLockVolume(); };
    volume.defaultValue = 80;
    volume.range = { 0.0f, 127.0f };
    modes.emplace (KSMode::volume, std::move (volume));

    ModeProperties density;
    density.value = [] (KSStep& s) -> std::uint8_t& { return s.density; };
    density.lock = [] (KSStep& s) -> bool& { return s.lockDensity; };
    density.diceLock = [] (const KSDice& d) { return d.isLockDensity(); };
    density.defaultValue = 1;
    density.range = { 1.0f, 8.0f };
    modes.emplace (KSMode::density, std::move (density));
}

KSSequencerSlider::~KSSequencerSlider()
{
    closeGestureStep();
    valueBox.removeListener (this);
    sequencer->removeListener (this);
}

void KSSequencerSlider::setSequencer (std::uint8_t laneIndex)
{
    auto* lane = manager.getSequencer (laneIndex);

    if (lane == nullptr || lane == sequencer)
        return;

    // The registration moves together with the pointer, so the destructor later removes this
    // listener from the lane it is really registered with.
    sequencer->removeListener (this);
    sequencer = lane;
    sequencer->addListener (this);
    updateBoxRange();
    repaint();
}

// Null means the mode has no entry here; callers then draw nothing and ignore the edit.
const KSSequencerSlider::ModeProperties* KSSequencerSlider::getModeProperties (KSMode mode) const
{
    const auto found = modes.find (mode);
    return found != modes.end() ? &found->second : nullptr;
}

// In a mode without an entry the box keeps its previous range.
void KSSequencerSlider::updateBoxRange()
{
    if (const auto* mode = getModeProperties (sequencer->getMode()))
    {
        const auto start = juce::roundToInt (mode->range.start);
        valueBox.setRange ({ start, std::max (juce::roundToInt (mode->range.end), start) });
    }
}

//==============================================================================
void KSSequencerSlider::resized()
{
    const int w = getWidth();
    valueBox.setBounds (0, (getHeight() - w) / 2, w, w);
    valueArea = { 15.6f * static_cast<float> (w) / 100.0f, 0.0f, static_cast<float> (w), static_cast<float> (getHeight()) };
}

// The lane's lock is held only while the step is copied. The index is not checked, so stepIndex
// must lie within the lane's steps.
KSStep KSSequencerSlider::readStep() const
{
    const KSRecursiveLock::ScopedLockType sl (sequencer->getLock());
    return sequencer->getSteps()[stepIndex];
}

// A step spans 100 position units and counts as covered when a note overlaps any part of it. A
// note at 250 with length 100 ends at 350, so it covers steps 2 and 3 but not 4. The step's gate
// grid block must be active as well.
bool KSSequencerSlider::showsValue() const
{
    const int start = stepIndex * 100;
    bool covered = false;

    sequencer->forEachNote ([start, &covered] (std::uint8_t, const KSNote& n)
    {
        if (! n.empty && n.step < start + 100 && static_cast<std::uint16_t> (n.step + n.length) > start)
            covered = true;
    });

    return covered && sequencer->getGategridBlockActive (sequencer->getGategridBlockOfStep (stepIndex));
}

void KSSequencerSlider::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (stepIndex + 1 == sequencer->getStepsCount())
    {
        // The last column gets rounded corners on its right side only; everything painted
        // afterwards is clipped to that shape.
        juce::Path lastColumn;
        lastColumn.addRoundedRectangle (0.0f, 0.0f, w, h, h / 100.0f, h / 100.0f, false, true, false, true);
        g.reduceClipRegion (lastColumn);
    }

    valueArea = { 15.6f * w / 100.0f, 0.0f, w, h };
    auto step = readStep();
    const auto* mode = getModeProperties (sequencer->getMode());

    if (mode == nullptr || ! showsValue())
        return;

    dotSize = h / 100.0f;
    const auto v = mode->value (step);
    const auto p = juce::jlimit (0.0f, 1.0f, mode->range.convertTo0to1 (static_cast<float> (v)));
    const auto& range = sequencer->getRange();
    const bool inRange = stepIndex >= range.start && stepIndex <= range.end;

    if (mode->lock (step))
    {
        const auto span = sequencer->getDice().getPitchRange().getLength();
        // The lock bars get thinner as the dice's pitch span grows, but stay between 1 % of the
        // height and the full height. With a height of 200, a span of 12 gives 200 / 60 = 3.3,
        // while a span of 24 would give 1.7 and is raised to 2. The span is tested first to avoid
        // dividing by zero.
        const auto barHeight = span <= 0 ? h : std::min (std::max (h / 100.0f, h / (5.0f * static_cast<float> (span))), h);
        const bool lockedInEveryMode = std::all_of (modes.begin(), modes.end(), [&step] (auto& entry) { return entry.second.lock (step); });

        g.setColour (! inRange ? juce::Colour (0xff666666) : (lockedInEveryMode ? KSColours::gradientLeft : KSColours::gradientRight));
        g.fillRect (w / 100.0f, 0.0f, w - w / 100.0f, barHeight);
        g.fillRect (w / 100.0f, h - barHeight, w - w / 100.0f, barHeight);
    }

    const auto x = valueArea.getX();
    // The top is the highest value: at height 200, density 8 lands at y = 0 and density 1 at y =
    // 200.
    const auto y = h * (100.0f - 100.0f * p) / 100.0f;
    const juce::Rectangle<float> dot (x - dotSize / 2.0f, y, dotSize, dotSize);

    g.setColour (inRange ? KSColours::notes : KSColours::notesPaused);
    g.saveState();
    g.excludeClipRegion (dot.toNearestInt());
    g.drawLine (x, h, x, y);
    g.restoreState();
    g.fillEllipse (dot);

    // The number normally sits just above the dot. Within 3 % of the top there is no room for
    // that, so it is pinned 1 % below the edge and shifted right, clear of the dot.
    const bool nearTop = y < 3.0f * h / 100.0f;
    const auto top = nearTop ? h / 100.0f : y - 3.1f * h / 100.0f;
    const auto shift = nearTop ? static_cast<int> (24.0f * w / 100.0f) : 0;

    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (std::min (w, 2.0f * h / 100.0f), 0.1f));
    g.drawFittedText (juce::String (v), { static_cast<int> (x - dotSize / 2.0f) + shift, static_cast<int> (top), getWidth(), getWidth() },
                      juce::Justification::topLeft, 1);
}

//==============================================================================
bool KSSequencerSlider::acceptsMouse() const
{
    if (! isEnabled())
        return false;

    return ! (sequencer->getMode() == KSMode::duration && (sequencer->isStaccatoAll() || sequencer->isLegatoAll()));
}

std::uint8_t KSSequencerSlider::valueAtY (const ModeProperties& mode, float y) const
{
    // Before the first layout valueArea may have no height, so a substitute at least 1 high keeps
    // the division below valid.
    const auto area = valueArea.getHeight() > 0.0f ? valueArea : juce::Rectangle<float> (0.0f, 0.0f, 1.0f, std::max (1.0f, static_cast<float> (getHeight())));
    const auto p = juce::jlimit (0.0f, 1.0f, 1.0f - (y - area.getY()) / area.getHeight());
    // The cast truncates: halfway up, density gives 1 + 3.5 = 4.5 and becomes 4, and 8 is reached
    // only at the very top.
    const auto v = static_cast<int> (mode.range.convertFrom0to1 (p));
    return static_cast<std::uint8_t> (juce::jlimit (juce::roundToInt (mode.range.start), juce::roundToInt (mode.range.end), v));
}

void KSSequencerSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! acceptsMouse())
        return;

    const auto* mode = getModeProperties (sequencer->getMode());

    if (mode == nullptr)
        return;

    // A press whose release never came must not leave its step open.
    closeGestureStep();

    // Kept in riff view coordinates when there is a view, because walkDrag interpolates from this
    // point in that space.
    lastDragPosition = riffView != nullptr ? e.getEventRelativeTo (riffView).getPosition() : e.getPosition();
    gestureStep.open();

    if (manager.getLockMode() == KSLockMode::lockEditing)
    {
        auto step = readStep();
        auto& lock = mode->lock (step);
        lock = ! lock;
        // The toggled state is remembered so that the drag sets every crossed step to this same
        // state instead of toggling each one.
        lockDragValue = lock;
        sequencer->setStep (stepIndex, step, true, false);
        repaint();
        return;
    }

    if (! e.mods.isLeftButtonDown())
        return;

    if (e.mods.isShiftDown())
    {
        // Shift is handled here because applyDragValue would copy the origin's value, which on the
        // origin itself changes nothing. The press sets the value that a Shift drag then spreads.
        auto step = readStep();
        mode->value (step) = valueAtY (*mode, e.position.y);
        sequencer->setStep (stepIndex, step, true, false);
        return;
    }

    // A plain press is treated as a drag of zero length, which still applies one value.
    mouseDrag (e);
}

void KSSequencerSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! acceptsMouse())
        return;

    // Events passed on by walkDrag keep their originalComponent, so a slider can tell its own drag
    // from one that started on another slider.
    if (e.originalComponent == this)
    {
        walkDrag (e);
        return;
    }

    if (const auto* origin = dynamic_cast<const KSSequencerSlider*> (e.originalComponent))
        applyDragValue (e, *origin);
}

void KSSequencerSlider::walkDrag (const juce::MouseEvent& e)
{
    if (riffView == nullptr)
    {
        applyDragValue (e, *this);
        return;
    }

    const auto inView = e.getEventRelativeTo (riffView);
    // The end point is limited to the view, so dragging past an edge keeps editing the columns
    // along that edge.
    const juce::Point<int> end (juce::jlimit (0, std::max (0, riffView->getWidth() - 1), inView.x),
                                juce::jlimit (0, std::max (0, riffView->getHeight() - 1), inView.y));
    const auto start = lastDragPosition;
    const auto distance = start.toFloat().getDistanceFrom (end.toFloat());
    const auto delta = (end - start).toFloat();

    // Walks in one-pixel steps so that a fast drag skips no column. From (10, 50) to (13, 54) the
    // distance is 5, giving five points from (10, 50) to (12, 53); the end becomes the start of
    // the next walk. The d == 0 test guarantees one pass when the pointer has not moved.
    for (float d = 0.0f; d == 0.0f || d < distance; d += 1.0f)
    {
        const auto fraction = distance > 0.0f ? d / distance : 0.0f;
        const juce::Point<int> point (start.x + static_cast<int> (delta.x * fraction), start.y + static_cast<int> (delta.y * fraction));
        auto* target = riffView->getStepSliderAt (point);

        if (target == nullptr)
            continue;

        const auto atPoint = inView.withNewPosition (point).getEventRelativeTo (target);

        // Calling mouseDrag on this slider would enter walkDrag again without end, so its own
        // value is applied directly.
        if (target == this)
            applyDragValue (atPoint, *this);
        else
            target->mouseDrag (atPoint);
    }

    lastDragPosition = end;
}

void KSSequencerSlider::applyDragValue (const juce::MouseEvent& e, const KSSequencerSlider& origin)
{
    const auto* mode = getModeProperties (sequencer->getMode());

    if (mode == nullptr)
        return;

    auto step = readStep();

    if (manager.getLockMode() == KSLockMode::lockEditing)
    {
        mode->lock (step) = origin.lockDragValue;
        sequencer->setStep (stepIndex, step, true, true);
        return;
    }

    // Lock editing above works with any button; values change only with the left one.
    if (! e.mods.isLeftButtonDown())
        return;

    // Command is tested before Shift, so holding both resets the step to the mode's default.
    if (e.mods.isCommandDown())
    {
        mode->value (step) = mode->defaultValue;
    }
    else if (e.mods.isShiftDown())
    {
        auto originStep = origin.readStep();
        mode->value (step) = mode->value (originStep);
    }
    else
    {
        mode->value (step) = valueAtY (*mode, e.position.y);
    }

    sequencer->setStep (stepIndex, step, true, false);
}

void KSSequencerSlider::mouseUp (const juce::MouseEvent&)
{
    closeGestureStep();
    lockDragValue = false;
}

void KSSequencerSlider::closeGestureStep()
{
    gestureStep.close();
}

//==============================================================================
void KSSequencerSlider::sliderBoxChanged (KSSliderBox* box)
{
    if (box != &valueBox)
        return;

    const auto laneMode = sequencer->getMode();
    const auto* mode = getModeProperties (laneMode);

    if (mode == nullptr)
        return;

    const auto value = static_cast<std::uint8_t> (juce::jlimit (juce::roundToInt (mode->range.start),
                                                                juce::roundToInt (mode->range.end), box->getValue()));

    // Modes without an entry have already returned, so the else branch can only be volume.
    if (laneMode == KSMode::density)
        sequencer->setDensityForOneStep (stepIndex, value);
    else
        sequencer->setVolumeForOneStep (stepIndex, value);

    repaint();
}

void KSSequencerSlider::modeChanged (std::uint8_t lane, KSMode)
{
    // Other lanes' mode changes are ignored, since the range and the drawing depend only on this
    // slider's lane.
    if (lane != sequencer->getIndex())
        return;

    updateBoxRange();
    repaint();
}
