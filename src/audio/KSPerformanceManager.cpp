/*
 * Turns note messages into bits of one atomic key word and answers from that word which lanes may
 * start notes. handleMidiMessage picks the feature whose range holds the note, maps the note to a
 * bit and lets changeKey apply the hold rule; in keyboard mode the words before and after then
 * drive the playhead. updatePlayingState ties a separate free-play bit to the transport, and
 * letLaneStartNotes weighs that bit against the keys and the mode. Setters store a new value
 * before they call the listeners, so a listener that reads back finds it.
 */
#include "audio/KSPerformanceManager.h"

#include "KSMessageThread.h"

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/sequencer/KSMidiCommandList.h"

#include <algorithm>

namespace
{
    constexpr auto triggerModeCommand = midiCommandIdOf ("trigger-mode");

    // The one must be 64 bits wide, because the key word uses bits up to 40. index must lie within
    // 0-63.
    constexpr std::uint64_t bitOf (int index) noexcept  { return 1ull << index; }

    /** The key of a white key's pitch class: -1 the all key, 0-5 lanes 1-6, -2 a black key. */
    constexpr std::array<int, 12> keyOfPitchClass { -1, -2, 0, -2, 1, 2, -2, 3, -2, 4, -2, 5 };

    constexpr KSPerformanceManager::FeatureSettings defaultFeatures[] {
        { 36, 0, 12 },  // riffs
        { 48, 0, 12 },  // sequencer
        { 60, 0, 24 }   // remixes
    };
}

//==============================================================================
KSPerformanceManager::KSPerformanceManager (KSManager& owningManager)
    : manager (owningManager)
    , featureWord (packFeatures ({ defaultFeatures[0], defaultFeatures[1], defaultFeatures[2] }))
    , slotSnapshots (std::make_shared<std::array<LaneSnapshots, numRemixSlots>>())
    , pendingLoad (std::make_unique<PendingLoad>())
    , asyncSelf (std::make_shared<KSPerformanceManager*> (this))
{
    // Every snapshot the audio thread may copy into gets room for a lane's bends up front.
    for (auto& slot : *slotSnapshots)
        resetSnapshots (slot);

    resetSnapshots (pendingLoad->snapshots);
}

KSPerformanceManager::~KSPerformanceManager()
{
    asyncSelf.reset();

    // A quantised loader still installed on a lane must not outlive the manager.
    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (auto* lane = manager.getSequencer (i))
            lane->setRemixLoader (nullptr);
}

//==============================================================================
std::uint64_t KSPerformanceManager::packFeatures (const std::array<FeatureSettings, numFeatures>& features) noexcept
{
    std::uint64_t word = 0;

    for (std::size_t f = 0; f < features.size(); ++f)
    {
        const auto& feature = features[f];
        // The root is masked, but channel and key count are clamped, so a value too large for its
        // five bits becomes the limit instead of wrapping to a small one. Root 36, channel 0 and
        // 12 keys give 36 + 12 x 4096 = 49188.
        const auto packed = (std::uint64_t) (feature.rootNote & 0x7f)
                          | ((std::uint64_t) (std::min<std::uint8_t> (feature.channel, 16)) << 7)
                          | ((std::uint64_t) (std::min<std::uint8_t> (feature.numKeys, 31)) << 12);
        word |= packed << (20 * f);
    }

    return word;
}

std::array<KSPerformanceManager::FeatureSettings, KSPerformanceManager::numFeatures>
KSPerformanceManager::unpackFeatures (std::uint64_t word) noexcept
{
    std::array<FeatureSettings, numFeatures> features;

    for (std::size_t f = 0; f < features.size(); ++f)
    {
        // The shift brings this feature's field down to bit 0 but leaves the higher features above
        // it; the masks cut those off.
        const auto packed = word >> (20 * f);
        features[f] = { (std::uint8_t) (packed & 0x7f), (std::uint8_t) ((packed >> 7) & 0x1f), (std::uint8_t) ((packed >> 12) & 0x1f) };
    }

    return features;
}

KSPerformanceManager::FeatureSettings KSPerformanceManager::getPerformanceFeature (PerformanceFeature feature) const noexcept
{
    const auto index = static_cast<std::size_t> (feature);
    return index < numFeatures ? getFeatures()[index] : FeatureSettings {};
}

//==============================================================================
std::pair<std::uint64_t, std::uint64_t> KSPerformanceManager::changeKey (std::uint64_t bit, bool pressed, bool hold) noexcept
{
    auto before = keyWord.load();
    std::uint64_t after = before;

    // A failed exchange reloads before, so after is worked out again from the newest word and a
    // key changed meanwhile by another thread is kept. When nothing would change, as on a repeated
    // release, the loop ends without a write.
    do
    {
        // Under hold the first press latches the key and the next one frees it; releases leave the
        // bit alone.
        if (hold)
            after = pressed ? (before ^ bit) : before;
        else
            after = pressed ? (before | bit) : (before & ~bit);
    }
    while (after != before && ! keyWord.compare_exchange_weak (before, after));

    return { before, after };
}

void KSPerformanceManager::driveKeyboardPlayback (bool wasDown, bool anyDown)
{
    auto& playhead = manager.getPlayhead();

    // A key added while others of the feature are down leaves the position alone, so playback runs
    // on instead of starting over.
    if (! wasDown)
        playhead.position.store (0);

    playhead.setSequencerPlaying (anyDown);
}

bool KSPerformanceManager::handleMidiMessage (const juce::MidiMessage& message)
{
    if (! message.isNoteOnOrOff())
        return false;

    const auto note = message.getNoteNumber();
    const auto channel = message.getChannel();
    // One copy serves both the range test and the slot number below, so a range moved meanwhile by
    // another thread cannot mix old and new roots.
    const auto features = getFeatures();
    int taken = -1;

    for (int f = 0; f < numFeatures && taken < 0; ++f)
    {
        const auto& feature = features[(std::size_t) f];

        // The upper end is exclusive: root 36 with 12 keys takes notes 36-47. Should ranges
        // overlap, the first feature in enum order gets the note.
        if (note >= feature.rootNote && note < feature.rootNote + feature.numKeys
            && (feature.channel == 0 || feature.channel == channel))
            taken = f;
    }

    if (taken < 0)
        return false;

    // A note-on with velocity 0 is a release.
    const auto pressed = message.isNoteOn (false);
    const auto keyboardMode = sequencerMode.load() == KSSequencerMode::keyboard;

    if (taken == static_cast<int> (PerformanceFeature::remixes))
    {
        const auto slot = note - features[(std::size_t) taken].rootNote;

        // Keys above the 24th address no slot.
        if (! isValidSlot (slot))
            return true;

        // Root 60 and note 65 give slot 5, which is bit 21 of the key word.
        const auto [before, after] = changeKey (bitOf (remixKeyBit + slot), pressed, remixesHold.load());

        // Also a press that the hold turns into a key-off loads or stores.
        if (pressed)
            pressRemixKey (slot);

        // Comes after the slot work, so pressRemixKey still meets the playhead as it was before
        // this key started or stopped it.
        if (keyboardMode)
            driveKeyboardPlayback ((before & remixKeysMask) != 0, (after & remixKeysMask) != 0);

        listeners.call (&Listener::keyboardTriggerStateChanged);
        return true;
    }

    // The pitch class counts from C, not from the feature's root, so moving a range does not
    // change which note names pick which lane. With the sequencer range at 48, note 52 is an E: 52
    // % 12 = 4, key 1, bit 9.
    const auto key = keyOfPitchClass[(std::size_t) (note % 12)];

    if (key == -2)
        return true;

    const auto riffs = taken == static_cast<int> (PerformanceFeature::riffs);
    const auto laneBit = riffs ? riffLaneBit : sequencerLaneBit;
    const auto allBit = riffs ? riffAllBit : sequencerAllBit;
    const auto mask = riffs ? riffKeysMask : sequencerKeysMask;
    const auto& hold = riffs ? riffsHold : sequencerHold;

    const auto [before, after] = changeKey (bitOf (key < 0 ? allBit : laneBit + key), pressed, hold.load());

    // Only this feature's keys count here: keys held in another feature neither prevent the rewind
    // nor keep the playback going.
    if (keyboardMode)
        driveKeyboardPlayback ((before & mask) != 0, (after & mask) != 0);

    listeners.call (&Listener::keyboardTriggerStateChanged);
    return true;
}

void KSPerformanceManager::updatePlayingState (bool playing)
{
    if (! playing)
    {
        // fetch_and returns the word from before the clearing, so listeners hear of the change
        // once and not in every block while the transport stands still.
        if ((keyWord.fetch_and (~keyboardTriggerMask) & keyboardTriggerMask) != 0)
            listeners.call (&Listener::keyboardTriggerStateChanged);
    }

    if (sequencerMode.load() == KSSequencerMode::keyboard)
        return;

    // Only the sequencer feature's lane keys hold the free playback back.
    if (playing && (keyWord.load() & sequencerLaneKeysMask) == 0)
        if ((keyWord.fetch_or (keyboardTriggerMask) & keyboardTriggerMask) == 0)
            listeners.call (&Listener::keyboardTriggerStateChanged);
}

KSSequencerHost::KeyboardTriggers KSPerformanceManager::getKeyboardTriggers() const noexcept
{
    return keyboardTriggersOf (keyWord.load(), sequencerMode.load());
}

KSSequencerHost::KeyboardTriggers KSPerformanceManager::keyboardTriggersOf (std::uint64_t word, KSSequencerMode mode) noexcept
{
    KSSequencerHost::KeyboardTriggers keys;

    keys.sequencerMode = static_cast<std::uint8_t> (mode);
    keys.riffAllKey = (word & bitOf (riffAllBit)) != 0;
    keys.sequencerAllKey = (word & bitOf (sequencerAllBit)) != 0;
    keys.anyRemixKeyDown = (word & remixKeysMask) != 0;
    keys.freePlay = (word & keyboardTriggerMask) != 0;

    for (int i = 0; i < numLanes; ++i)
    {
        keys.riffLaneKeys[(std::size_t) i] = (word & bitOf (riffLaneBit + i)) != 0;
        keys.sequencerLaneKeys[(std::size_t) i] = (word & bitOf (sequencerLaneBit + i)) != 0;
    }

    return keys;
}

bool KSPerformanceManager::letLaneStartNotes (std::uint64_t word, KSSequencerMode mode, std::uint8_t laneIndex) noexcept
{
    const auto m = static_cast<std::uint8_t> (mode);

    if (m > 1)
        return false;

    // Either all key or any remix key opens every lane, before single lane keys are looked at.
    if ((word & (bitOf (riffAllBit) | bitOf (sequencerAllBit) | remixKeysMask)) != 0)
        return true;

    // A lane key acts as a solo over free play: in mode 0 with free play on and riff lane key 2
    // down, lane 2 may start notes and lane 3 may not.
    if (m == 0 && (word & keyboardTriggerMask) != 0 && (word & laneKeysMask) == 0)
        return true;

    // The bound keeps the test on lane bits: index 6 would otherwise read the two all-key bits, 6
    // and 14.
    return laneIndex < numLanes && (word & (bitOf (riffLaneBit + laneIndex) | bitOf (sequencerLaneBit + laneIndex))) != 0;
}

std::array<bool, KSPerformanceManager::numLanes> KSPerformanceManager::getRiffLaneKeys() const noexcept
{
    return getKeyboardTriggers().riffLaneKeys;
}

bool KSPerformanceManager::isRiffAllKeyDown() const noexcept
{
    return (keyWord.load() & bitOf (riffAllBit)) != 0;
}

std::array<bool, KSPerformanceManager::numLanes> KSPerformanceManager::getSequencerLaneKeys() const noexcept
{
    return getKeyboardTriggers().sequencerLaneKeys;
}

bool KSPerformanceManager::isSequencerAllKeyDown() const noexcept
{
    return (keyWord.load() & bitOf (sequencerAllBit)) != 0;
}

std::array<bool, KSPerformanceManager::numRemixSlots> KSPerformanceManager::getRemixKeys() const noexcept
{
    const auto word = keyWord.load();
    std::array<bool, numRemixSlots> keys {};

    for (int i = 0; i < numRemixSlots; ++i)
        keys[(std::size_t) i] = (word & bitOf (remixKeyBit + i)) != 0;

    return keys;
}

bool KSPerformanceManager::isAnyRemixKeyDown() const noexcept
{
    return (keyWord.load() & remixKeysMask) != 0;
}

bool KSPerformanceManager::getKeyboardTriggerState() const noexcept
{
    return (keyWord.load() & keyboardTriggerMask) != 0;
}

//==============================================================================
bool KSPerformanceManager::releaseKeyboardNotes() noexcept
{
    // The posted call enters this same method again on the message thread and takes the other
    // path. Here the result tells only whether the request was queued.
    if (! KSMessageThread::isCurrentThread())
        return manager.postToMessageThread ([] (KSManager& model) { model.getPerformanceManager().releaseKeyboardNotes(); });

    // Channel 0 means all 16 channels to JUCE.
    keyboardState.allNotesOff (0);
    return true;
}

void KSPerformanceManager::clearKeyboardTriggers (bool stopKeyboardPlaying)
{
    const KSRecursiveLock::ScopedLockType sl (lock);

    // Keeps just the free-play bit, which follows the transport and not the keys.
    keyWord.fetch_and (keyboardTriggerMask);

    if (stopKeyboardPlaying)
        manager.getPlayhead().setSequencerPlaying (false);

    listeners.call (&Listener::keyboardTriggerStateChanged);
}

void KSPerformanceManager::setSequencerMode (KSSequencerMode mode)
{
    if (sequencerMode.load() == mode)
        return;

    const KSRecursiveLock::ScopedLockType sl (lock);
    // Must precede the two calls below: updateParameterValue is given the command id alone, not
    // the mode. Keys already down stay set across the change.
    sequencerMode.store (mode);
    listeners.call (&Listener::sequencerModeChanged, mode);
    manager.updateParameterValue (triggerModeCommand);
}

bool KSPerformanceManager::setHold (std::atomic<bool>& hold, bool value, void (Listener::*method) (bool))
{
    {
        const KSRecursiveLock::ScopedLockType sl (lock);

        if (hold.load() == value)
            return false;

        hold.store (value);
        listeners.call (method, value);
    }

    // Clears the keys of all three features, whichever hold changed. Without this a key latched
    // under hold would stay down after the hold ends, until its next release.
    clearKeyboardTriggers (sequencerMode.load() == KSSequencerMode::keyboard);
    return true;
}

void KSPerformanceManager::setRiffsHold (bool hold)      { setHold (riffsHold, hold, &Listener::riffsHoldChanged); }
void KSPerformanceManager::setSequencerHold (bool hold)  { setHold (sequencerHold, hold, &Listener::sequencerHoldChanged); }
void KSPerformanceManager::setRemixesHold (bool hold)    { setHold (remixesHold, hold, &Listener::remixesHoldChanged); }

void KSPerformanceManager::setQuantizeRemixes (bool quantize)
{
    if (quantizeRemixes.exchange (quantize) != quantize)
        listeners.call (&Listener::quantizeRemixesChanged, quantize);
}

//==============================================================================
void KSPerformanceManager::setPerformanceFeatureRootNote (PerformanceFeature feature, int note)
{
    const auto moved = static_cast<std::size_t> (feature);

    if (moved >= numFeatures || note < 0 || note > 127)
        return;

    auto features = getFeatures();
    const auto oldRoot = features[moved].rootNote;

    // The first other feature that starts at the new note takes the old root.
    for (std::size_t f = 0; f < numFeatures; ++f)
    {
        // From the default ranges, moving riffs to 48 sends the sequencer to 36.
        if (f != moved && features[f].rootNote == note)
        {
            features[f].rootNote = oldRoot;
            break;
        }
    }

    features[moved].rootNote = static_cast<std::uint8_t> (note);

    std::array<std::size_t, numFeatures> order { 0, 1, 2 };
    // Sorts indices and not the features themselves, whose place in the array says which feature
    // they are. Being stable, it keeps enum order for equal roots.
    std::stable_sort (order.begin(), order.end(), [&features] (std::size_t a, std::size_t b)
    {
        return features[a].rootNote < features[b].rootNote;
    });

    const auto& low = features[order[0]];
    const auto& middle = features[order[1]];
    const auto& high = features[order[2]];

    // The middle and high ranges rise together by shift, and the high one climbs further if it
    // still overlaps. Moving riffs from the defaults to 50 leaves the sequencer lowest at 48-59;
    // riffs go to 62, remixes to 72 and then, as riffs now end at 73, to 84.
    int shift = 0;

    while (middle.rootNote + shift < low.rootNote + low.numKeys)
        shift += 12;

    const int middleRoot = middle.rootNote + shift;
    int highRoot = high.rootNote + shift;

    while (highRoot < middleRoot + middle.numKeys)
        highRoot += 12;

    // A range pushed past the last MIDI note would wrap in a byte: the move is refused.
    if (middleRoot > 127 || highRoot > 127)
        return;

    features[order[1]].rootNote = static_cast<std::uint8_t> (middleRoot);
    features[order[2]].rootNote = static_cast<std::uint8_t> (highRoot);
    // Until here only a local copy has changed, so a refused move leaves the published ranges
    // intact, and readers get all three new ranges at once. Only roots are limited to 127: with
    // remixes at 120, notes 120-127 reach slots 0-7.
    featureWord.store (packFeatures (features));
    listeners.call (&Listener::performanceFeaturePositionChanged);
}

void KSPerformanceManager::setPerfoamanceFeatureChannel (PerformanceFeature feature, std::uint8_t channel)
{
    const auto index = static_cast<std::size_t> (feature);

    if (index >= numFeatures)
        return;

    auto features = getFeatures();
    features[index].channel = std::min<std::uint8_t> (channel, 16);
    featureWord.store (packFeatures (features));
    listeners.call (&Listener::performanceFeaturePositionChanged);
}

std::uint8_t KSPerformanceManager::selectedRiff() const noexcept
{
    return manager.getSelectedRiff();
}
