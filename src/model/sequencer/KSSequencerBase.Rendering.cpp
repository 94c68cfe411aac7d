#include "model/sequencer/KSSequencerBase.h"

#include <algorithm>
#include <cmath>

// The renderer. Its output is what rendering each sample in turn gives (renderSample), but it
// works only on the samples where something happens: a step start, a note start or end, a
// release, a ratchet, a gate running out, a bend message (every 64 samples). The samples in
// between are passed over in one go (skipQuietSamples), with the counters they would have
// advanced. Every function here runs on the audio thread under the lane lock and must not
// allocate: messages are built on the stack or live in the voices, and go straight to
// insertMessage().

namespace
{
    constexpr std::uint8_t noteOnStatus = 0x90;
    constexpr std::uint8_t noteOffStatus = 0x80;
    constexpr std::uint8_t controllerStatus = 0xb0;
    constexpr std::uint8_t pitchWheelStatus = 0xe0;
    constexpr std::uint8_t expressionController = 11;
    constexpr std::int32_t bendMessageInterval = 64;
    constexpr int releaseOverlap = 25;

    /** std::ceil for the product of a step fraction (0..1) and a stutter count (0..255), as
        an integer. Whole numbers compare exactly, so no tolerance is needed either.
    */
    int ceilOfFraction (double x) noexcept
    {
        const auto whole = static_cast<int> (x);
        return whole + (static_cast<double> (whole) < x ? 1 : 0);
    }

    /** std::floor for a non-negative x, without the library call. */
    double floorOfPositive (double x) noexcept
    {
        constexpr double limit = 4.0e18;
        return x < limit ? static_cast<double> (static_cast<std::int64_t> (x)) : std::floor (x);
    }

    std::uint8_t statusChannelFor (int channel) noexcept
    {
        return channel >= 1 ? static_cast<std::uint8_t> (std::min (channel - 1, 15)) : 0;
    }

    std::uint8_t clampToMidi (int value) noexcept
    {
        return static_cast<std::uint8_t> (std::clamp (value, 0, 127));
    }
}

//==============================================================================
void KSSequencerBase::generateMidiMessages (std::uint32_t numSamples, std::uint32_t segmentStart)
{
    context.segmentStart = segmentStart;

    if (numSamples > 0 && flushRequested)
    {
        for (auto* voice : { &noteVoice, &releaseVoice, &legatoVoice })
        {
            if (voice->active)
            {
                sendNoteOff (*voice, 0);
                voice->active = false;
            }
        }

        currentNote = KSNote();
        flushRequested = false;
    }

    if (numSamples == 0)
        return;

    // None of these can change while the lane lock is held and the segment renders: the
    // playhead and the central model change them between blocks, and the keyboard flags
    // change on this thread between segments.
    context.samplesPerDoubleNote = getSamplesPerDoubleNote();
    context.playing = isPlayheadPlaying();
    context.audible = context.playing || isPlayheadPreviewing();
    context.keyboardActive = isMidiKeyboardNoteActive();
    context.statusChannel = statusChannelFor (getOutputChannel());

    // A tempo or sample rate of 0 gives no usable step length; the lane then keeps still.
    if (! (context.samplesPerDoubleNote > 0.0 && std::isfinite (context.samplesPerDoubleNote)))
        context.audible = false;

    // The range is valid wherever it is stored (see KSSequencerRange), so the length is 1-128.
    jassert (range.get().isValid());
    const auto length = range.get().isValid() ? range.get().getLength() : 1;
    context.rangeLength = length;
    context.halfPoint = -1;
    std::fill (std::begin (context.quarterPoints), std::end (context.quarterPoints), -1);

    if (length >= 2)
    {
        // length x quarters / 4 rounded to nearest with halves to even, in integers: the
        // same as rounding the product in doubles, without the library calls.
        const auto point = [&] (int quarters)
        {
            const auto n = length * quarters;
            const auto whole = n / 4;
            const auto rest = n % 4;
            const auto rounded = whole + ((rest > 2 || (rest == 2 && (whole & 1) != 0)) ? 1 : 0);
            return range.get().start + std::clamp (rounded, 1, length - 1);
        };

        context.halfPoint = point (2);
        context.quarterPoints[0] = point (1);
        context.quarterPoints[1] = context.halfPoint;
        context.quarterPoints[2] = point (3);
    }

    const auto moving = active && context.audible;

    for (std::uint32_t first = 0; first < numSamples; first += timingChunk)
    {
        const auto count = std::min (timingChunk, numSamples - first);
        const auto chunkStart = moving ? getPlayheadSample (first) : 0.0;

        for (std::uint32_t k = 0; k < count; ++k)
        {
            if (! rendersEverySample)
                k += skipQuietSamples (chunkStart, k, count - k, moving);

            if (k == count)
                break;

            if (moving)
            {
                const auto timing = timingAt (chunkStart, k);
                renderSample (first + k, &timing);
            }
            else
            {
                renderSample (first + k, nullptr);
            }
        }
    }

    if (started && (! active || ! context.audible) && ! resyncRequested)
    {
        const auto last = numSamples - 1;

        for (auto* voice : { &noteVoice, &releaseVoice })
        {
            if (voice->active)
            {
                sendNoteOff (*voice, last);
                voice->active = false;
            }
        }

        if (! context.playing)
            started = false;
    }
}

//==============================================================================
forcedinline KSSequencerBase::SampleTiming KSSequencerBase::timingAt (double chunkStart, std::uint32_t k) const noexcept
{
    // With p the transport position and D the samples of a double note: x = p / D splits
    // into the pair (the double note) and r, the share of it reached. The first step of the
    // pair lasts shuffleSplit of it, and a sample belongs to the second step only when r
    // lies strictly past the split.
    const auto d = context.samplesPerDoubleNote;
    const double split = shuffleSplit;
    const auto p = chunkStart + k;

    SampleTiming t;
    t.beforeStart = p < 0.0;

    const auto x = (t.beforeStart ? 0.0 : p) / d;
    const auto pair = floorOfPositive (x);
    const auto r = x - pair;
    const auto inSecondStep = r > split;
    const auto offset = inSecondStep ? split : 0.0;

    t.share = inSecondStep ? 1.0 - split : split;
    t.absoluteStep = static_cast<std::uint64_t> (2.0 * pair) + (inSecondStep ? 1u : 0u);
    t.fraction = (r - offset) / t.share;
    return t;
}

forcedinline std::uint16_t KSSequencerBase::enginePositionOf (const SampleTiming& timing) const noexcept
{
    return static_cast<std::uint16_t> (currentStep * engineStepsPerStep + static_cast<int> (timing.fraction * engineStepsPerStep));
}

/*  A sample is quiet when rendering it would only advance counters and record where the
    lane is: no voice ends, no gate runs out, the lane stays in its step (no new step, no
    resync, no start), its engine position reaches no position at which something happens
    (a release, a note end, a note starting inside the step), no stutter subdivision is
    crossed and no bend message is due. Every condition only gets further from holding as
    the samples go on (the timing is monotonic within a step), so the quiet samples from k
    on are a run, found by probing a few samples' timing instead of every one. Applying the
    run leaves the lane exactly as rendering its samples one by one would: the gate and bend
    counters advanced by its length, the position, fraction and share of its last sample.
    Stopping a run early is always safe (the next sample is then rendered on its own).
*/
std::uint32_t KSSequencerBase::skipQuietSamples (double chunkStart, std::uint32_t k, std::uint32_t available, bool moving) noexcept
{
    // The voices: a release or note end due now, and the gate counters' room.
    std::int64_t limit = available;
    int positionLimit = maxEnginePosition + 1;

    if (releaseVoice.active)
    {
        if (enginePosition >= releaseEnd)
            return 0;

        positionLimit = std::min<int> (positionLimit, releaseEnd);
    }

    const auto noteCounts = noteVoice.active && noteVoice.gate > 0 && noteVoice.stepsLeft == 0;

    if (noteVoice.active && noteVoice.gate >= 0)
    {
        if (enginePosition >= noteVoice.endPosition)
            return 0;

        positionLimit = std::min<int> (positionLimit, noteVoice.endPosition);

        if (noteCounts)
            limit = std::min<std::int64_t> (limit, static_cast<std::int64_t> (noteVoice.gate) - 1 - noteVoice.sampleCounter);
    }

    const auto legatoCounts = legatoVoice.active && legatoVoice.stepsLeft == 0;

    if (legatoCounts)
    {
        if (enginePosition >= legatoVoice.endPosition)
            return 0;

        positionLimit = std::min<int> (positionLimit, legatoVoice.endPosition);
        limit = std::min<std::int64_t> (limit, static_cast<std::int64_t> (legatoVoice.gate) - 1 - legatoVoice.sampleCounter);
    }

    if (limit <= 0)
        return 0;

    const auto applyCounters = [&] (std::int64_t n)
    {
        if (noteCounts)
            noteVoice.sampleCounter += static_cast<std::int32_t> (n);

        if (legatoCounts)
            legatoVoice.sampleCounter += static_cast<std::int32_t> (n);

        newStep = positionChanged = startNow = ratchetDue = false;
    };

    // A still lane (inactive, unheard, or before position 0) only runs its voices.
    if (! moving || chunkStart + k < 0.0)
    {
        auto n = limit;

        if (moving)
        {
            // The samples before position 0: the first one at or after it is no longer still.
            const auto toZero = static_cast<std::int64_t> (std::ceil (-(chunkStart + k)));
            n = std::min (n, std::max<std::int64_t> (toZero, 0));

            while (n > 0 && ! (chunkStart + (k + static_cast<std::uint32_t> (n - 1)) < 0.0))
                --n;
        }

        applyCounters (n);
        return static_cast<std::uint32_t> (n);
    }

    if (! started || resyncRequested)
        return 0;

    if (bendActive)
    {
        if (bendCountdown < 2)
            return 0;

        limit = std::min<std::int64_t> (limit, bendCountdown - 1);
    }

    if (noteStartsInStep && noteFound && ! currentNote.empty && context.keyboardActive)
        positionLimit = std::min<int> (positionLimit, currentNote.step);

    // A position that does not change is never an event.
    positionLimit = std::max<int> (positionLimit, enginePosition + 1);

    const auto ratchetMatters = context.keyboardActive && noteVoice.active && currentDensity >= 2 && ! bypassDensity;
    const auto density = static_cast<double> (currentDensity);
    const auto subdivision = ratchetMatters ? ceilOfFraction (stepFraction * density) : 0;

    const auto quiet = [&] (std::uint32_t j, SampleTiming& t)
    {
        t = timingAt (chunkStart, j);
        return t.absoluteStep == lastAbsoluteStep
            && enginePositionOf (t) < positionLimit
            && (! ratchetMatters || ceilOfFraction (t.fraction * density) == subdivision);
    };

    // Find the run's end. Sample k and the last sample allowed decide it when both are
    // quiet (everything between is then quiet too); otherwise the first loud sample is
    // predicted from the fraction at which the step, the position limit or the stutter
    // subdivision is reached, checked, and searched by halving where the prediction missed.
    SampleTiming last, probe;

    if (! quiet (k, last))
        return 0;

    std::int64_t good = 0;    // samples k .. k + good are quiet
    std::int64_t bad = limit; // sample k + bad is not (or lies past the limit)

    if (limit > 1)
    {
        if (quiet (k + static_cast<std::uint32_t> (limit - 1), probe))
        {
            good = limit - 1;
            last = probe;
        }
        else
        {
            bad = limit - 1;

            auto target = 1.0;
            target = std::min (target, static_cast<double> (positionLimit - currentStep * engineStepsPerStep) / engineStepsPerStep);

            if (ratchetMatters)
                target = std::min (target, static_cast<double> (subdivision) / density);

            const auto inSecondStep = (last.absoluteStep & 1u) != 0;
            const auto pairStart = static_cast<double> (last.absoluteStep / 2) + (inSecondStep ? shuffleSplit.get() : 0.0);
            const auto predicted = (pairStart + target * last.share) * context.samplesPerDoubleNote - (chunkStart + k);

            if (std::isfinite (predicted))
            {
                const auto guess = std::clamp<std::int64_t> (static_cast<std::int64_t> (std::ceil (predicted)), good + 1, bad);

                // The guess and its neighbour on the far side of it settle most runs.
                for (int attempt = 0; attempt < 2 && bad - good > 1; ++attempt)
                {
                    const auto j = std::clamp<std::int64_t> (attempt == 0 ? guess : (guess <= good ? good + 1 : bad - 1), good + 1, bad - 1);

                    if (quiet (k + static_cast<std::uint32_t> (j), probe))
                    {
                        good = j;
                        last = probe;
                    }
                    else
                    {
                        bad = j;
                    }
                }
            }

            while (bad - good > 1)
            {
                const auto middle = good + (bad - good) / 2;

                if (quiet (k + static_cast<std::uint32_t> (middle), probe))
                {
                    good = middle;
                    last = probe;
                }
                else
                {
                    bad = middle;
                }
            }
        }
    }

    const auto n = good + 1;
    applyCounters (n);

    if (bendActive)
        bendCountdown -= static_cast<std::int32_t> (n);

    stepShare = last.share;
    enginePosition = enginePositionOf (last);
    stepFraction = last.fraction;
    playPosition.store (currentStep + (pingPongBackward ? 1.0 - last.fraction : last.fraction), std::memory_order_relaxed);
    return static_cast<std::uint32_t> (n);
}

forcedinline void KSSequencerBase::renderSample (std::uint32_t i, const SampleTiming* timing)
{
    // 1. Releases run on every sample, also while the lane is stopped or inactive, and are
    // sent whatever the gategrid block says.
    if (releaseVoice.active && enginePosition >= releaseEnd)
    {
        sendNoteOff (releaseVoice, i);
        releaseVoice.active = false;
    }

    if (noteVoice.active && noteVoice.gate >= 0)
    {
        if (enginePosition >= noteVoice.endPosition)
        {
            sendNoteOff (noteVoice, i);
            noteVoice.active = false;
        }
        else if (noteVoice.gate != 0 && noteVoice.stepsLeft == 0)
        {
            if (++noteVoice.sampleCounter >= noteVoice.gate)
            {
                sendNoteOff (noteVoice, i);
                noteVoice.active = false;
            }
        }
    }

    if (legatoVoice.active && legatoVoice.stepsLeft == 0)
    {
        if (++legatoVoice.sampleCounter >= legatoVoice.gate || enginePosition >= legatoVoice.endPosition)
        {
            sendNoteOff (legatoVoice, i);
            legatoVoice.active = false;
        }
    }

    // 2.
    newStep = false;
    positionChanged = false;
    startNow = false;
    ratchetDue = false;

    // 3. An inactive or unheard lane gets no timing and keeps still. So does a lane before
    // position 0 (a host's pre-roll), so that it starts on the first step of its range exactly
    // at position 0.
    if (timing == nullptr || timing->beforeStart)
        return;

    // 4. Timing (see computeTiming()); a step begins only when the absolute step changes and
    // the fraction wraps.
    const auto absoluteStep = timing->absoluteStep;
    const auto f = timing->fraction;

    stepShare = timing->share;
    newStep = absoluteStep != lastAbsoluteStep && stepFraction > f;

    // The engine position runs inside the step being played. (The absolute step count gives
    // the same step going forward or backwards, but not on ping-pong's way back or after the
    // motion changed while playing.) A sample that begins a step is set to the new step's
    // start below.
    const auto position = enginePositionOf (*timing);
    positionChanged = position != enginePosition;
    enginePosition = position;

    // 5. Position.
    startNow = ! started;

    if (startNow)
    {
        cycleStart = noteFound = noteStartsInStep = false;
        lastTriggerPosition = -1;
        resync (absoluteStep);
    }
    else if (newStep || resyncRequested)
    {
        cycleStart = noteFound = noteStartsInStep = false;
        lastTriggerPosition = -1;

        if (resyncRequested)
            resync (absoluteStep);
        else
            advance();
    }
    else if (context.keyboardActive && noteVoice.active && currentDensity >= 2 && ! bypassDensity)
    {
        // The stutter subdivision k/d just crossed: ceil (fraction x d) moved on.
        const auto d = static_cast<double> (currentDensity);
        const auto c1 = ceilOfFraction (stepFraction * d);
        const auto c2 = ceilOfFraction (f * d);
        ratchetDue = c1 > 0 && c2 != c1;
    }

    // 5d. Bookkeeping.
    playPosition.store (currentStep + (pingPongBackward ? 1.0 - f : f), std::memory_order_relaxed);
    stepFraction = f;
    lastAbsoluteStep = absoluteStep;

    // 6.
    if (newStep || startNow)
        processNewStep (i);

    // 7. A note that starts inside the step (checked here first: most samples have none).
    if (positionChanged && noteStartsInStep)
        processNoteInsideStep (i);

    // 8. Stutter.
    if (ratchetDue && noteVoice.active && currentDensity >= 2 && ! bypassDensity)
    {
        if (blockActive)
        {
            sendNoteOff (noteVoice, i);
            send (noteVoice.message, i);
        }
    }

    // 9. Bend output: at the step's first sample, then every 64 samples.
    if (bendActive)
    {
        if (bendCountdown-- < 2)
        {
            if (blockActive)
                sendPitchWheel (i);

            bendCountdown = bendMessageInterval;
        }
    }
}

//==============================================================================
void KSSequencerBase::resync (std::uint64_t absoluteStep)
{
    const auto length = static_cast<std::uint64_t> (context.rangeLength);
    const auto offset = static_cast<int> (absoluteStep % length);

    currentStep = static_cast<std::uint8_t> (motion == KSMotion::backwards ? range.get().end - offset : range.get().start + offset);

    if (motion == KSMotion::pingPong)
    {
        pingPongBackward = false;
        stepIncrement = 1;
    }

    enginePosition = static_cast<std::uint16_t> (currentStep * engineStepsPerStep);
    updateBlock();
    resyncRequested = false;
    findNoteForStep();
}

void KSSequencerBase::advance()
{
    auto next = currentStep + stepIncrement;
    const int first = range.get().start;
    const int last = range.get().end;

    switch (motion)
    {
        case KSMotion::forward:
            if (next < first || next > last)
                next = first;

            cycleStart = next == first;
            break;

        case KSMotion::backwards:
            if (next < first || next > last)
                next = last;

            cycleStart = next == last;
            break;

        case KSMotion::pingPong:
            next = std::clamp (next, first, last);
            cycleStart = next == first || next == last;
            break;

        default:
            next = std::clamp (next, first, last);
            break;
    }

    currentStep = static_cast<std::uint8_t> (next);
    enginePosition = static_cast<std::uint16_t> (next * engineStepsPerStep);

    if (cycleStart)
    {
        riffBoundary = true;
    }
    else if (context.rangeLength >= 2)
    {
        if (next == context.halfPoint)
            ++halfPointCount;

        const auto* q = context.quarterPoints;
        const auto isQuarterPoint = next == q[0]
                                 || (next == q[1] && q[1] != q[0])
                                 || (next == q[2] && q[2] != q[0] && q[2] != q[1]);

        if (isQuarterPoint)
            ++quarterPointCount;
    }

    updateBlock();

    // Ping-pong plays each end step twice: the first arrival holds the step for one more
    // step, the second turns round. Both raise the riff boundary.
    if (motion == KSMotion::pingPong && cycleStart)
    {
        if (stepIncrement != 0)
        {
            stepIncrement = 0;
            cycleStart = false;
        }
        else
        {
            pingPongBackward = ! pingPongBackward;
            stepIncrement = pingPongBackward ? -1 : 1;
        }
    }

    findNoteForStep();
}

void KSSequencerBase::updateBlock()
{
    const auto blocks = std::max (static_cast<int> (getNumGategridBlocks()), 1);
    const auto stepsPerBlock = static_cast<float> (stepsCount) / static_cast<float> (blocks);

    currentBlock = stepsPerBlock > 0.0f ? static_cast<std::uint8_t> (static_cast<float> (currentStep) / stepsPerBlock) : 0;
    previousBlockActive = blockActive;
    blockActive = getGategridBlockActive (currentBlock);
}

void KSSequencerBase::findNoteForStep()
{
    const int stepStart = currentStep * engineStepsPerStep;
    const KSNote* found = nullptr;

    for (const auto& note : notes)
    {
        if (! note.empty && note.step == stepStart)
        {
            found = &note;
            break;
        }
    }

    if (found == nullptr)
    {
        for (const auto& note : notes)
        {
            if (! note.empty && stepStart < note.step && note.step < stepStart + engineStepsPerStep)
            {
                found = &note;
                break;
            }
        }
    }

    if (found != nullptr)
    {
        currentNote = *found;
        noteFound = true;
        noteStartsInStep = true;
    }
    else if (! noteFound && ! noteStartsInStep)
    {
        if (const auto covering = getNoteAtEngineStep (enginePosition))
        {
            currentNote = *covering;
            noteFound = true;
        }
    }

    started = true;
}

//==============================================================================
void KSSequencerBase::processNewStep (std::uint32_t i)
{
    const auto d = context.samplesPerDoubleNote;

    // 6.1 The lane's per-step hook; what it changes takes effect from the next step on.
    onProcessMessagesNewStep();

    // 6.2 Bend: the first bend that ends after this step, if it has begun.
    {
        const auto step = static_cast<int> (currentStep);
        const auto candidate = std::partition_point (bends.begin(), bends.end(), [step] (const KSBend& b)
                                                     { return b.step + b.length <= step; });

        if (candidate != bends.end() && candidate->step <= step && ! bypassBend)
        {
            bendActive = true;
            bendCountdown = 0;
            currentBend = *candidate;
        }
        else
        {
            bendActive = false;

            if (blockActive)
                sendCentredPitchWheel (i);
        }
    }

    // 6.3 Note countdown and the final-step rule of its gate.
    if (noteVoice.active)
    {
        noteVoice.stepsLeft = std::max (noteVoice.stepsLeft, 1u) - 1;

        if (noteVoice.stepsLeft == 0)
        {
            if (noteVoice.gate == 0)
            {
                if (enginePosition >= noteVoice.endPosition)
                {
                    if (blockActive)
                        sendNoteOff (noteVoice, i);

                    noteVoice.active = false;
                }
            }
            else if (noteVoice.gate < 0)
            {
                // Legato: the note sounds on into this step as the legato voice.
                std::swap (noteVoice, legatoVoice);
                legatoVoice.active = true;

                const auto overlap = -legatoVoice.gate;
                const auto extension = overlap < 3 ? 2 : overlap;
                legatoVoice.endPosition = static_cast<std::uint16_t> (std::min (legatoVoice.endPosition + extension - 1, maxEnginePosition));
                legatoVoice.gate = static_cast<std::int32_t> (overlap * 0.01 * stepShare * d);
            }
            else
            {
                noteVoice.gate = static_cast<std::int32_t> (noteVoice.gate * 0.01 * stepShare * d);
            }
        }
    }

    // 6.4 The sounding note meets the new step.
    if (noteVoice.active)
    {
        if (enginePosition >= noteVoice.endPosition || ! noteFound)
        {
            if (blockActive)
                sendNoteOff (noteVoice, i);

            noteVoice.active = false;
        }
        else if (clampToMidi (transposePitchIfNeeded (currentNote.pitch)) != noteVoice.message.getNoteNumber()
                 && noteStartsInStep && enginePosition >= currentNote.step)
        {
            const auto end = bypassDensity ? noteVoice.endPosition
                                           : std::min (static_cast<std::uint16_t> (currentNote.step + releaseOverlap), noteVoice.endPosition);
            handOver (noteVoice, end, i);
            noteVoice.active = false;
        }

        if (noteVoice.active && currentDensity >= 2 && ! bypassDensity && blockActive)
        {
            sendNoteOff (noteVoice, i);
            send (noteVoice.message, i);
        }
    }

    // 6.5 Gategrid block change.
    if (blockActive != previousBlockActive)
    {
        if (! blockActive)
        {
            // Only a note that still sounds is ended (sendNoteOff asks): the voice may never
            // have played (its message is then the default one, on channel 1), or its note has
            // ended already. A note that 6.3 or 6.4 let go silently on this step, or handed
            // over to the release voice, still sounds and is ended here.
            sendNoteOff (noteVoice, i);

            sendCentredPitchWheel (i);
        }
        else if (noteVoice.active)
        {
            send (noteVoice.message, i);
        }
    }

    // 6.6 A note that starts with the step.
    if (context.keyboardActive && noteFound && ! noteVoice.active && ! currentNote.empty
        && currentNote.step == currentStep * engineStepsPerStep)
    {
        currentDensity = bypassDensity ? 1 : densityOfStep (currentStep);
        startNote (i, currentStep, true);
    }

    // 6.7 A note that spans several steps takes each step's density.
    if (noteVoice.active && context.keyboardActive && lastTriggerPosition != enginePosition)
    {
        currentDensity = bypassDensity ? 1 : densityOfStep (currentStep);
        lastTriggerPosition = enginePosition;
    }
}

void KSSequencerBase::processNoteInsideStep (std::uint32_t i)
{
    if (! (positionChanged && noteFound && noteStartsInStep && ! currentNote.empty && context.keyboardActive))
        return;

    const auto s = currentNote.step;
    const auto onStepStart = s % engineStepsPerStep == 0;
    const auto due = onStepStart ? (! noteVoice.active && enginePosition > s) : enginePosition >= s;

    if (! due)
        return;

    if (noteVoice.active)
    {
        if (noteVoice.endPosition <= s)
        {
            if (blockActive)
                sendNoteOff (noteVoice, i);

            noteVoice.active = false;
        }
        else if (clampToMidi (transposePitchIfNeeded (currentNote.pitch)) != noteVoice.message.getNoteNumber())
        {
            const auto end = bypassDensity ? noteVoice.endPosition
                                           : std::min (static_cast<std::uint16_t> (s + releaseOverlap), noteVoice.endPosition);
            handOver (noteVoice, end, i);
            noteVoice.active = false;
        }
        else if (noteVoice.startPosition != s)
        {
            if (blockActive)
                sendNoteOff (noteVoice, i);

            noteVoice.active = false;
        }
    }

    if (! noteVoice.active)
    {
        const auto step = s / engineStepsPerStep;
        currentDensity = bypassDensity ? 1 : densityOfStep (step);
        startNote (i, step, false);
    }

    noteStartsInStep = false;
}

//==============================================================================
void KSSequencerBase::startNote (std::uint32_t i, int step, bool stepNote)
{
    currentPitch = currentNote.pitch;

    const auto volume = volumeOfStep (step);
    currentVelocity = static_cast<float> (volume) / 127.0f;

    if (volume == 0)
    {
        noteStartsInStep = false;
        return;
    }

    const auto s = currentNote.step;
    const auto noteLength = currentNote.length;
    const auto noteNumber = clampToMidi (transposePitchIfNeeded (currentPitch));
    const auto velocity = clampToMidi (static_cast<int> (std::round (currentVelocity * 127.0f)));

    noteVoice.active = true;
    noteVoice.message = juce::MidiMessage (noteOnStatus | context.statusChannel, noteNumber, velocity);
    noteVoice.sampleCounter = 0;
    noteVoice.startPosition = s;
    noteVoice.endPosition = static_cast<std::uint16_t> (s + static_cast<int> (getArticulationMultiplier() * noteLength));

    if (stepNote)
    {
        noteVoice.stepsLeft = noteLength / engineStepsPerStep;
        const auto percentage = bypassDensity ? 100 : legatoAll ? 125 : staccatoAll ? 10 : 100;

        if (percentage < 100)
        {
            // Staccato: the last step of the note sounds for the first 10 % only.
            noteVoice.stepsLeft = std::max (noteVoice.stepsLeft, 1u) - 1;

            if (noteVoice.stepsLeft == 0)
                noteVoice.gate = static_cast<std::int32_t> (percentage * 0.01 * stepShare * context.samplesPerDoubleNote);
            else
                noteVoice.gate = percentage;
        }
        else
        {
            noteVoice.gate = 100 - percentage;
        }
    }
    else
    {
        const int endStep = noteVoice.endPosition / engineStepsPerStep;
        noteVoice.stepsLeft = static_cast<std::uint32_t> (std::max (endStep - step, 0));
        noteVoice.gate = endStep == step ? 0 : noteVoice.endPosition % engineStepsPerStep;
    }

    if (legatoVoice.active)
    {
        if (legatoVoice.message.getNoteNumber() == noteNumber)
        {
            if (blockActive)
                sendNoteOff (legatoVoice, i);
        }
        else
        {
            const auto end = bypassDensity ? legatoVoice.endPosition
                                           : std::min (static_cast<std::uint16_t> (enginePosition + releaseOverlap), legatoVoice.endPosition);
            handOver (legatoVoice, end, i);
        }

        legatoVoice.active = false;
    }

    if (blockActive)
    {
        send (noteVoice.message, i);
        send (juce::MidiMessage (controllerStatus | context.statusChannel, expressionController, volume & 127), i);
    }

    lastTriggerPosition = enginePosition;
    noteStartsInStep = false;
}

void KSSequencerBase::handOver (Voice& voice, std::uint16_t end, std::uint32_t i)
{
    if (releaseVoice.active && blockActive)
        sendNoteOff (releaseVoice, i);

    releaseVoice = voice;
    releaseEnd = end;
}

void KSSequencerBase::sendPitchWheel (std::uint32_t i)
{
    const auto u = currentStep + (pingPongBackward ? 1.0 - stepFraction : stepFraction);
    const auto w = getPitchWheelValue (currentBend, u, currentStep);

    send (juce::MidiMessage (pitchWheelStatus | context.statusChannel, w & 127, (w >> 7) & 127), i);
}

//==============================================================================
std::uint8_t KSSequencerBase::densityOfStep (int step) const noexcept
{
    return step >= 0 && step < static_cast<int> (numLaneSteps) ? steps[static_cast<std::size_t> (step)].density : 1;
}

std::uint8_t KSSequencerBase::volumeOfStep (int step) const noexcept
{
    if (step < 0 || step >= static_cast<int> (numLaneSteps))
        return 80;

    const auto k = static_cast<std::size_t> (step);

    if (manualVolumeOverrides[k])
        return steps[k].volume;

    return bypassVolume ? generatedVolumes[k] : steps[k].volume;
}

namespace
{
    /** The bit of a channel (0-15) and note number in KSSequencerBase::soundingNotes. */
    constexpr std::pair<std::size_t, std::uint64_t> soundingBit (int channel, int note) noexcept
    {
        const auto index = static_cast<std::size_t> ((channel & 0x0f) * 128 + (note & 127));
        return { index / 64, std::uint64_t { 1 } << (index % 64) };
    }

    /** The channel (0-15) a voice's note-off goes out on. */
    int voiceChannel (const juce::MidiMessage& message) noexcept
    {
        const auto status = message.getRawData()[0];
        return status >= 0xf0 ? 0 : (status & 0x0f);
    }
}

void KSSequencerBase::send (const juce::MidiMessage& message, std::uint32_t i)
{
    const auto* data = message.getRawData();
    const auto kind = data[0] & 0xf0;

    if ((kind == noteOnStatus || kind == noteOffStatus) && message.getRawDataSize() >= 3)
    {
        const auto [word, bit] = soundingBit (data[0], data[1]);
        const auto isNoteOn = kind == noteOnStatus && data[2] > 0;

        if (isNoteOn)
            soundingNotes[word] |= bit;
        else
            soundingNotes[word] &= ~bit;

        // The meter's velocity: set by a note-on, cleared by the note-off of the main voice's note.
        if (isNoteOn)
            soundingVelocity.store (data[2], std::memory_order_relaxed);
        else if (! noteVoice.active || noteVoice.message.getRawData()[1] == data[1])
            soundingVelocity.store (0, std::memory_order_relaxed);
    }

    insertMessage (message, i, context.segmentStart);
}

void KSSequencerBase::sendNoteOff (const Voice& voice, std::uint32_t i)
{
    // Only for a note this lane started and has not ended. A voice may run without its
    // note-on having gone out (it started in an inactive gategrid block, its note was ended
    // when the block switched off, or the lane's note was ended for it): a note-off then
    // would end whatever another lane, or the host, sounds at that pitch on the channel.
    if (isSounding (voice))
        send (juce::MidiMessage (noteOffStatus | voiceChannel (voice.message), voice.message.getRawData()[1] & 127, 0), i);
}

bool KSSequencerBase::isSounding (const Voice& voice) const noexcept
{
    const auto [word, bit] = soundingBit (voiceChannel (voice.message), voice.message.getRawData()[1]);
    return (soundingNotes[word] & bit) != 0;
}

void KSSequencerBase::forgetSoundingNote() noexcept
{
    const auto [word, bit] = soundingBit (voiceChannel (noteVoice.message), noteVoice.message.getRawData()[1]);

    if (noteVoice.active)
        soundingNotes[word] &= ~bit;

    noteVoice.active = false;
    noteVoice.stepsLeft = 0;
    noteVoice.gate = 0;
    noteVoice.sampleCounter = 0;
}

void KSSequencerBase::sendCentredPitchWheel (std::uint32_t i)
{
    send (juce::MidiMessage (pitchWheelStatus | context.statusChannel, 0x00, 0x40), i);
}
