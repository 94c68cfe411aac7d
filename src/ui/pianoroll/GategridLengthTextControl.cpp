/*
 * Lets the user set a step range by dragging, wheeling or double-clicking. The mouse handlers work
 * out a new value and pass it through clampAndStore, where the range fields are written. A true
 * result leads to changedByUser, which repaints and reports, while the owner's setters only
 * repaint. Painting and hit testing both start from getAreas.
 */
#include "ui/pianoroll/GategridLengthTextControl.h"

#include "JuceCompat.h"
#include "ui/look/KSFonts.h"

#include <algorithm>

GategridLengthTextControl::GategridLengthTextControl()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// The end is settled first and the start gives way to it. With 8 steps, (5, 3) gives e1 = 3 and s1
// = min (5, 2) = 2, so the range becomes 2 to 3. Expects a stepCount of at least 1.
bool GategridLengthTextControl::clampAndStore (int s, int e)
{
    const auto e1 = e < 1 ? 1 : std::min (stepCount, e);
    const auto s1 = s < 0 ? 0 : std::min (s, e1 - 1);
    const auto e2 = e1 > s1 ? std::min (stepCount, e1) : s1 + 1;

    const auto changed = s1 != rangeStart || e2 != rangeEnd;
    rangeStart = s1;
    rangeEnd = e2;
    return changed;
}

void GategridLengthTextControl::changedByUser()
{
    repaint();

    if (onRangeChange)
        onRangeChange (rangeStart, rangeEnd);
}

void GategridLengthTextControl::setStepCount (int newStepCount)
{
    // Stored before the clamp, which reads it. Going from 8 to 4 steps turns the range 5 to 8 into
    // 3 to 4; a larger count leaves it alone.
    stepCount = newStepCount;

    if (clampAndStore (rangeStart, rangeEnd))
        repaint();
}

void GategridLengthTextControl::setRange (int start, int end)
{
    if (clampAndStore (start, end))
        repaint();
}

GategridLengthTextControl::Areas GategridLengthTextControl::getAreas() const
{
    const auto w = static_cast<float> (std::max (0, getWidth()));
    const auto h = static_cast<float> (std::max (0, getHeight()));
    const auto top = 0.1f * h;
    const auto bh = std::max (0.0f, h - 0.2f * h);
    const auto lw = std::min (0.34f * w, w);
    const auto rw = std::min (0.34f * w, w - lw);

    return { { 0.0f, top, lw, bh }, { lw, top, w - lw - rw, bh }, { w - rw, top, rw, bh } };
}

int GategridLengthTextControl::getNumberAt (juce::Point<float> p) const
{
    const auto areas = getAreas();

    // Half-open: the left and top edges belong to an area, the right and bottom ones do not.
    const auto hits = [p] (juce::Rectangle<float> r) { return r.expanded (4.0f, 6.0f).contains (p); };

    // The start is tested first, so it wins where the enlarged zones overlap, which needs a width
    // below 25 px (0.32 x 25 = 2 x 4).
    if (hits (areas.start))
        return 1;

    if (hits (areas.end))
        return 2;

    return 0;
}

float GategridLengthTextControl::getPixelsPerStep() const noexcept
{
    // A height of 50 gives 9 px per step. The floor of 4 also keeps the division in mouseDrag away
    // from zero.
    return std::max (4.0f, 0.18f * static_cast<float> (getHeight()));
}

void GategridLengthTextControl::mouseDown (const juce::MouseEvent& e)
{
    draggedNumber = getNumberAt (e.position);
    pressY = e.position.y;
    pressStart = rangeStart;
    pressEnd = rangeEnd;
}

void GategridLengthTextControl::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedNumber == 0)
        return;

    // Measured from the press, not from the last event, so rounding errors do not add up. Up is a
    // smaller y: 12 px up at 4 px per step gives +3.
    const auto delta = juce::roundToInt ((pressY - e.position.y) / getPixelsPerStep());
    // The end stops one step after the start (the clamp alone would push the start down).
    const auto changed = draggedNumber == 1 ? clampAndStore (pressStart + delta, rangeEnd)
                                            : clampAndStore (rangeStart, std::max (pressEnd + delta, rangeStart + 1));

    if (changed)
        changedByUser();
}

void GategridLengthTextControl::mouseUp (const juce::MouseEvent&)
{
    draggedNumber = 0;
}

void GategridLengthTextControl::mouseDoubleClick (const juce::MouseEvent&)
{
    if (clampAndStore (0, stepCount))
        changedByUser();
}

void GategridLengthTextControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;

    // One step per wheel event, whatever the size of deltaY.
    const auto step = wheel.deltaY > 0.0f ? 1 : -1;
    const auto number = getNumberAt (e.position);

    if (number == 0)
        return;

    const auto changed = number == 1 ? clampAndStore (rangeStart + step, rangeEnd)
                                     : clampAndStore (rangeStart, std::max (rangeEnd + step, rangeStart + 1));

    if (changed)
        changedByUser();
}

void GategridLengthTextControl::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (! backgroundColour.isTransparent())
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius < 0.0f ? 0.15f * h : cornerRadius);
    }

    auto areas = getAreas();
    const auto font = KSFonts::nexaBold (0.5f * areas.start.getHeight(), 0.1f);
    g.setFont (font);

    if (centreSeparator)
    {
        const auto sw = KSJuceCompat::getStringWidth (font, "<>");
        const auto side = std::max (0.0f, (w - sw) / 2.0f);
        areas.start = { 0.0f, areas.start.getY(), side, areas.start.getHeight() };
        areas.end = { w - side, areas.end.getY(), side, areas.end.getHeight() };
    }

    const auto draw = [&g] (const juce::String& text, juce::Rectangle<float> area, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawFittedText (text, area.toNearestInt(), juce::Justification::centred, 1, 1.0f);
    };

    // An exclusive end counted from 0 equals the last step counted from 1, so only the start gets
    // the + 1: 0 to 8 reads 1 <> 8.
    draw (juce::String (rangeStart + 1), areas.start, valueTextColour);
    draw ("<>", areas.separator, separatorTextColour);
    draw (juce::String (rangeEnd), areas.end, valueTextColour);
}
