/*
 * Implements a riff lane's on/off flags and the queries through which its renderer sees the
 * transport, the host and the output buffer. The flag setters share one shape: take the recursive
 * lane lock, leave if the value is unchanged, store it, then tell the listeners. Mute, solo and
 * link also have the host push a parameter, whose command id comes from tables built at compile
 * time. Mute and solo clear one another, so a lane set through these setters does not keep both.
 * The queries combine lane settings with the shared playhead's atomics and the host's global
 * values at the time of the call.
 */
#include "model/sequencer/KSSequencer.h"

#include "audio/KSPlayhead.h"
#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSMidiCommandList.h"

#include <algorithm>

// getSamplesPerDoubleNote() indexes the playhead's table by note length, so a length added on one
// side alone must stop the build.
static_assert (KSNoteLengths::count == KSPlayhead::numNoteLengths);

namespace
{
    constexpr int numLanes = 6;

    /** The ids of "riff-1-<suffix>" to "riff-6-<suffix>", from the command list. */
    template <std::size_t N>
    constexpr std::array<KSMidiCommandId, numLanes> laneCommandIds (const char (&suffix)[N])
    {
        std::array<KSMidiCommandId, numLanes> ids {};

        for (int lane = 0; lane < numLanes; ++lane)
        {
            // The text needs N + 6 characters: "riff-", one digit, a dash and the suffix without
            // its terminator. For "mute" N is 5 and "riff-1-mute" takes 11.
            char identifier[16 + N] {};
            std::size_t length = 0;

            for (const auto c : std::string_view ("riff-"))
                identifier[length++] = c;

            identifier[length++] = static_cast<char> ('1' + lane);
            identifier[length++] = '-';

            // N counts the literal's terminating null, which must stay out of the identifier or
            // the lookup would compare one character too many.
            for (std::size_t i = 0; i + 1 < N; ++i)
                identifier[length++] = suffix[i];

            ids[static_cast<std::size_t> (lane)] = findMidiCommandId (std::string_view (identifier, length));
        }

        return ids;
    }

    constexpr auto muteCommands = laneCommandIds ("mute");
    constexpr auto soloCommands = laneCommandIds ("solo");
    constexpr auto linkCommands = laneCommandIds ("link");

    constexpr bool allListed (const std::array<KSMidiCommandId, numLanes>& ids) noexcept
    {
        for (const auto id : ids)
            if (id == noMidiCommand)
                return false;

        return true;
    }

    // A misspelt or removed command id fails here at compile time instead of leaving a lane whose
    // parameter is not pushed.
    static_assert (allListed (muteCommands) && allListed (soloCommands) && allListed (linkCommands));
    static_assert (muteCommands[0] == midiCommandIdOf ("riff-1-mute"));
    static_assert (linkCommands[5] == midiCommandIdOf ("riff-6-link"));

    KSMidiCommandId laneCommand (const std::array<KSMidiCommandId, numLanes>& ids, std::uint8_t lane) noexcept
    {
        // An index past the last lane gets the last lane's id, so the array is not read out of
        // bounds: lane 7 gives ids[5].
        return ids[std::min<std::size_t> (lane, numLanes - 1)];
    }
}

//==============================================================================
KSSequencer::KSSequencer (KSSequencerHost& modelHost, KSPlayhead& sharedPlayhead, std::uint8_t laneIndex)
    : KSSequencerBase (laneIndex)
    , playhead (sharedPlayhead)
    , host (modelHost)
    , scale (laneIndex)
    , dice (*this, modelHost)
{
    gategridBlockActive.fill (true);
}

KSSequencer::~KSSequencer() = default;

//==============================================================================
void KSSequencer::setMute (bool shouldMute, bool notify)
{
    const ScopedLock sl (lock);

    if (shouldMute == mute)
        return;

    mute = shouldMute;
    // Applies the flag at once, ahead of the processor's own update before the next block.
    // setActive() takes the lane lock again, which works because the lock is recursive.
    setActive (! shouldMute);

    if (notify)
        listeners.call (&Listener::muteChanged, index, shouldMute);

    if (solo && shouldMute)
    {
        solo = false;
        listeners.call (&Listener::soloChanged, index, false);
    }

    // Only the command id is passed, not a value, so this comes after both flags are settled.
    host.updateParameterValue (laneCommand (muteCommands, index));
}

void KSSequencer::setSolo (bool shouldSolo, bool notify)
{
    const ScopedLock sl (lock);

    if (shouldSolo == solo)
        return;

    solo = shouldSolo;

    if (notify)
        listeners.call (&Listener::soloChanged, index, shouldSolo);

    if (shouldSolo && mute)
    {
        // The processor sets every lane's active flag from solo and mute before each block.
        mute = false;
        listeners.call (&Listener::muteChanged, index, false);
    }

    host.updateParameterValue (laneCommand (soloCommands, index));
}

void KSSequencer::setLink (bool shouldLink)
{
    // The stored value is compared under the lock: another thread may be changing it.
    const ScopedLock sl (lock);

    if (shouldLink == link)
        return;

    link = shouldLink;

    // The new flag is already stored here, so if the host calls setLink (false) on this lane in
    // turn, that call returns at the comparison above.
    if (! shouldLink)
        host.setAllMode (false, true);

    listeners.call (&Listener::linkChanged, index, shouldLink);
    host.updateParameterValue (laneCommand (linkCommands, index));
}

void KSSequencer::setActive (bool shouldBeActive)
{
    // Compared under the lock, which the audio thread holds only around rendering.
    const ScopedLock sl (lock);

    if (shouldBeActive == active)
        return;


    // Only a lane turning active asks for a resync: its position may be stale after a silent
    // spell. Turning inactive leaves a pending request standing.
    if (shouldBeActive && isAudible())
        resyncRequested = true;

    active = shouldBeActive;
    listeners.call (&Listener::activeStateChanged, shouldBeActive);
}

void KSSequencer::blinkDiceButton()
{
    listeners.call (&Listener::patternGenerated, index);
}

void KSSequencer::setLocked (bool shouldBeLocked)
{
    // Compared under the lock, like the other flags: another thread may be changing it.
    const ScopedLock sl (lock);

    if (shouldBeLocked == locked.load())
        return;

    locked = shouldBeLocked;
    listeners.call (&Listener::riffLockChanged, index, shouldBeLocked);
}

//==============================================================================
std::optional<std::uint8_t> KSSequencer::getNoteIndexAtStep (std::uint8_t step) const
{
    // The lock covers the lookup only. The index can go stale once it is released, so a caller
    // that goes on to use it for an edit should hold the lane lock around both; getNoteAtStep()
    // returns a copy of the note instead.
    const ScopedLock sl (lock);
    return KSSequencerBase::getNoteIndexAtStep (step);
}

std::optional<KSNote> KSSequencer::getNoteAtStep (std::uint8_t step) const
{
    const ScopedLock sl (lock);
    return KSSequencerBase::getNoteAtStep (step);
}

std::uint8_t KSSequencer::getNumGategridBlocks() const
{
    return host.getNumGategridBlocks();
}

bool KSSequencer::getGategridBlockActive (std::uint8_t block)
{
    // Tested before the keys, so a held riff key cannot switch on a block past the current count:
    // with 8 blocks, block 8 is false whatever is held.
    if (block >= host.getNumGategridBlocks())
        return false;

    const auto keys = host.getKeyboardTriggers();

    // A held key overrides the stored flag without changing it, so the lane's own pattern applies
    // again on release.
    if (keys.riffAllKey || (index < keys.riffLaneKeys.size() && keys.riffLaneKeys[index]))
        return true;

    return KSSequencerBase::getGategridBlockActive (block);
}

void KSSequencer::insertMessage (const juce::MidiMessage& message, std::uint32_t sampleIndex, std::uint32_t segmentStart)
{
    // sampleIndex counts from the segment's start, while the buffer counts from the block's:
    // sample 10 of a segment starting at 128 lands at 138.
    if (outputBuffer != nullptr)
        outputBuffer->addEvent (message, static_cast<int> (sampleIndex + segmentStart));
}

double KSSequencer::getSamplesPerDoubleNote()
{
    const auto doubleNote = playhead.doubleNoteLengths[KSNoteLengths::toTableIndex (quantization)].load (std::memory_order_relaxed);
    const auto speed = getPlaybackSpeedMultiplier() * host.getGlobalPlaybackSpeedMultiplier();
    // A higher speed shortens the note: 48000 samples at lane speed 2.0 and global speed 1.0
    // become 24000. The floor of 0.25 keeps a tiny or zero product from giving a huge or infinite
    // length.
    return doubleNote / std::max (speed, 0.25);
}

double KSSequencer::getPlayheadSample (std::uint32_t sampleIndex)
{
    return static_cast<double> (playhead.position.load (std::memory_order_relaxed) + static_cast<std::int64_t> (sampleIndex));
}

bool KSSequencer::isPlayheadPlaying() const
{
    return playhead.isEffectivelyPlaying();
}

bool KSSequencer::isPlayheadPreviewing() const
{
    // Loaded once, so both comparisons judge the same value even if another thread changes the
    // preview in between.
    const auto preview = playhead.previewRiff.load (std::memory_order_relaxed);
    return preview == index || preview == KSPlayhead::previewAllLanes;
}

bool KSSequencer::isMidiKeyboardNoteActive() const
{
    return host.letLaneStartNotes (index);
}

int KSSequencer::transposePitchIfNeeded (int pitch) const
{
    // Octave state 2 means no shift. With state 3 and a tune offset of -5, pitch 60 becomes 60 - 5
    // + 12 = 67; a result outside the MIDI range is held at 0 or 127, so distinct pitches can meet
    // there.
    const auto octaveShift = 12 * (static_cast<int> (host.getGlobalOctaveState()) - 2);
    return std::clamp (pitch + tuneOffset + octaveShift, 0, 127);
}

int KSSequencer::getOutputChannel() const
{
    return host.getOutputChannel (index);
}

//==============================================================================
bool KSSequencer::isAudible() const
{
    return isPlayheadPlaying() || isPlayheadPreviewing();
}

void KSSequencer::pushRiffParameter (KSMidiCommandId commandId)
{
    host.updateRiffParameterValue (commandId, index);
}
