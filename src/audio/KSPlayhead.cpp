#include "audio/KSPlayhead.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // Note values as fractions of a whole note, indexed by KSNoteLength (4/1 down to 1/64).
    // The triplet values are the doubles nearest to 1/3, 1/6, 1/12, 1/24 and 1/48.
    constexpr std::array<double, KSPlayhead::numNoteLengths> wholeNoteFactors {
        4.0, 2.0, 1.0, 0.5, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125,
        1.0 / 12.0, 0.0625, 1.0 / 24.0, 0.03125, 1.0 / 48.0, 0.015625
    };

    // Tempi this close count as unchanged: within the smallest normal double, or within the
    // double epsilon relative to the larger magnitude.
    bool tempoApproximatelyEqual (double current, double bpm) noexcept
    {
        if (! std::isfinite (current))
            return current == bpm;

        const auto difference = std::abs (current - bpm);

        return difference <= std::numeric_limits<double>::min()
            || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (current), std::abs (bpm));
    }
}

KSPlayhead::KSPlayhead (Owner& owningProcessor, bool syncToHostInitially)
    : processor (owningProcessor),
      syncToHost (syncToHostInitially)
{
    recomputeNoteLengths();
}

void KSPlayhead::recomputeNoteLengths() noexcept
{
    const auto whole = (240.0 / tempo.load()) * sampleRate.load();

    for (std::size_t i = 0; i < numNoteLengths; ++i)
    {
        const auto length = whole * wholeNoteFactors[i];
        noteLengths[i].store (length, std::memory_order_relaxed);
        doubleNoteLengths[i].store (length + length, std::memory_order_relaxed);
    }
}

bool KSPlayhead::isEffectivelyPlaying() const noexcept
{
    if (processor.getSequencerMode() == sequencerModeKeyboard)
        return sequencerPlaying.load();

    return playing.load();
}

void KSPlayhead::setSyncToHost (bool sync, bool notify)
{
    if (sync == syncToHost.load())
        return;

    const juce::ScopedLock sl (processor.getPlayheadLock());
    syncToHost.store (sync);

    if (notify)
        listeners.call (&Listener::syncToHostChanged, sync);
}

void KSPlayhead::setPlaying (bool isPlaying, bool /*notify*/)
{
    const juce::ScopedLock sl (processor.getPlayheadLock());
    const auto wasPlaying = playing.exchange (isPlaying);

    if (wasPlaying == isPlaying)
        return;

    if (isPlaying && ! syncToHost.load())
        position.store (0);

    // Every change of the transport is announced; the notify flag does not suppress it.
    listeners.call (&Listener::transportChanged, isPlaying);
    recomputeNoteLengths();
}

void KSPlayhead::setSequencerPlaying (bool isPlaying)
{
    const auto before = isEffectivelyPlaying();
    sequencerPlaying.store (isPlaying);
    const auto after = isEffectivelyPlaying();

    if (before == after)
        return;

    if (after && ! syncToHost.load())
        position.store (0);

    listeners.call (&Listener::transportChanged, after);
    recomputeNoteLengths();
}

void KSPlayhead::setTempo (double bpm, bool notify)
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return;

    if (tempoApproximatelyEqual (tempo.load(), bpm))
        return;

    const juce::ScopedLock sl (processor.getPlayheadLock());
    const auto oldTempo = tempo.load();

    // Unsynced, the position keeps its musical place at the new tempo.
    if (! syncToHost.load())
        position.store ((std::int64_t) std::floor ((double) position.load() * (oldTempo / bpm)));

    tempo.store (bpm);
    recomputeNoteLengths();

    if (notify)
        listeners.call (&Listener::tempoChanged, bpm);
}
