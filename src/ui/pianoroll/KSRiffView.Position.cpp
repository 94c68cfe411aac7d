#include "ui/pianoroll/KSRiffView.h"

#include "audio/KSPlayhead.h"
#include "ui/look/KSLook.h"

#include <algorithm>
#include <cmath>

// The playhead of the piano roll. The audio thread publishes each lane's position once per
// block or step, which would make the bar jump; the bar instead runs on at the measured speed
// and is pulled gently towards every new position. Only atomics are read: the lanes' play
// positions, the transport flags and the playhead's sample position.

namespace
{
    constexpr int numLanes = 6;
    /** The longest frame gap the prediction runs over, in milliseconds. */
    constexpr double maxFrameGapMs = 50.0;
    /** How strongly each frame pulls the bar towards the published position. */
    constexpr double pull = 0.08;
    /** How strongly a new speed measurement changes the speed. */
    constexpr double speedSmoothing = 0.2;
    /** Pixels repainted on each side of the bar. */
    constexpr float stripSpare = 4.0f;
}

KSRiffView::Position::Position (KSManager& model, KSSequencer& lane, std::function<float()> width, Clock millisecondClock)
    : manager (model),
      sequencer (lane),
      stepWidth (std::move (width)),
      clock (millisecondClock ? std::move (millisecondClock) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); })),
      vblank (this, [this] { vblankCallback(); })
{
    setInterceptsMouseClicks (false, false);
}

float KSRiffView::Position::getBarWidth() const noexcept
{
    return std::max (2.0f, 0.002f * static_cast<float> (getWidth()));
}

void KSRiffView::Position::vblankCallback()
{
    KSSequencer* tracked = nullptr;

    for (std::uint8_t i = 0; i < numLanes && tracked == nullptr; ++i)
        if (auto* lane = manager.getSequencer (i); lane != nullptr && lane->isSelected()
                                                  && (lane->isPlayheadPlaying() || lane->isPlayheadPreviewing()))
            tracked = lane;

    if (tracked == nullptr || manager.getPlayhead().position.load (std::memory_order_relaxed) < 0)
    {
        displayed = -1.0;
        lastRaw = -1.0;
        velocity = 0.0;
        moveBarTo (-1.0f);
        return;
    }

    const double now = clock();
    const double raw = tracked->getPlayPosition();
    const auto range = tracked->getRange();
    const double rangeLength = std::max (1, range.end - range.start + 1);
    double position = raw;

    if (displayed < 0.0 || std::abs (raw - displayed) > rangeLength / 2.0)
    {
        // Not tracking yet, or a jump (a loop wrap): the bar goes straight there.
        if (displayed < 0.0)
            velocity = 0.0;

        displayed = lastRaw = raw;
        lastRawTime = lastFrameTime = now;
    }
    else
    {
        if (! juce::approximatelyEqual (raw, lastRaw))
        {
            const double measured = (raw - lastRaw) / std::max (1.0, now - lastRawTime);
            velocity = velocity == 0.0 ? measured : velocity + (measured - velocity) * speedSmoothing;
            lastRaw = raw;
            lastRawTime = now;
        }

        const double dt = juce::jlimit (0.0, maxFrameGapMs, now - lastFrameTime);
        lastFrameTime = now;

        const double predicted = displayed + dt * velocity;
        displayed = predicted + (raw - predicted) * pull;

        const double low = range.start;
        const double high = std::max (low, static_cast<double> (std::min<int> (tracked->getStepsCount(), range.end + 1)));
        displayed = juce::jlimit (low, high, displayed);
        position = displayed;
    }

    moveBarTo (stepWidth() * static_cast<float> (position));
}

juce::Rectangle<int> KSRiffView::Position::stripAround (float x) const
{
    const auto left = static_cast<int> (std::floor (x - stripSpare));
    const auto right = static_cast<int> (std::ceil (x + getBarWidth() + stripSpare));
    return { left, 0, right - left, getHeight() };
}

void KSRiffView::Position::moveBarTo (float newX)
{
    if (std::abs (newX - barX) < 0.1f)
        return;

    const float oldX = barX;
    barX = newX;

    // Only the strips around the old and the new bar: the roll's picture stays as it is.
    std::optional<juce::Rectangle<int>> area;

    for (const auto x : { oldX, newX })
    {
        if (x < 0.0f)
            continue;

        const auto strip = stripAround (x);

        if (area.has_value() && area->intersects (strip))
            area = area->getUnion (strip);
        else if (area.has_value())
            repaint (strip);
        else
            area = strip;
    }

    if (area.has_value())
        repaint (*area);
}

void KSRiffView::Position::paint (juce::Graphics& g)
{
    if (barX < 0.0f)
        return;

    g.setColour (KSColours::transportPlay);
    g.fillRect (juce::Rectangle<float> (barX, 0.0f, getBarWidth(), static_cast<float> (getHeight())));
}
