#pragma once

#include "model/sequencer/KSMidiCommandId.h"
#include "model/sequencer/KSPresetContent.h"
#include "model/sequencer/KSSequencerTypes.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class KSSequencer;

/** What a lane needs of the central model, the performance keyboard and the MIDI manager.

    The lane layer declares it and the central model implements it, so the lanes reach the
    layers above them only through it. Every lane keeps a reference to its host for its whole
    life; the host outlives its lanes.

    The getters are called on the audio thread while a lane renders (under that lane's lock
    only), so they must not lock, allocate or block; they read fields that change under the
    processor's callback lock or on the audio thread itself. The other methods are called
    from the lanes' setters, on whatever thread the setter runs.
*/
class KSSequencerHost
{
public:
    virtual ~KSSequencerHost() = default;

    //==============================================================================
    /** The flags of the performance keyboard that decide whether a lane may start notes,
        as the performance manager keeps them (written on the audio thread).
    */
    struct KeyboardTriggers
    {
        /** The trigger mode (KSSequencerMode): 0 playback, 1 keyboard; others let nothing play. */
        std::uint8_t sequencerMode = 0;
        /** The riffs feature's all-riffs key and its keys of lanes 0-5 (latched keys count). */
        bool riffAllKey = false;
        std::array<bool, 6> riffLaneKeys {};
        /** The sequencer feature's all key and its keys of lanes 0-5. */
        bool sequencerAllKey = false;
        std::array<bool, 6> sequencerLaneKeys {};
        /** Some remix key is down. */
        bool anyRemixKeyDown = false;
        /** The transport plays in playback mode with no sequencer key down. */
        bool freePlay = false;

        /** Whether lane laneIndex may start notes under these flags: never in a mode
            above 1; always while an all-lanes key or a remix key is down; in playback
            mode while the transport plays freely and no lane key is down; otherwise
            while one of the lane's own keys is down.
        */
        bool letLaneStartNotes (std::size_t laneIndex) const noexcept
        {
            if (sequencerMode > 1)
                return false;

            if (riffAllKey || sequencerAllKey || anyRemixKeyDown)
                return true;

            const auto anyKey = [] (const std::array<bool, 6>& flags)
            {
                return std::any_of (flags.begin(), flags.end(), [] (bool down) { return down; });
            };

            if (sequencerMode == 0 && freePlay && ! anyKey (riffLaneKeys) && ! anyKey (sequencerLaneKeys))
                return true;

            return laneIndex < riffLaneKeys.size() && (riffLaneKeys[laneIndex] || sequencerLaneKeys[laneIndex]);
        }
    };

    /** The current keyboard flags. Audio thread; called once per rendered segment. */
    virtual KeyboardTriggers getKeyboardTriggers() const noexcept = 0;

    /** getKeyboardTriggers().letLaneStartNotes (laneIndex), which a host may answer without
        building the whole set of flags: the lanes ask it once per rendered segment.
    */
    virtual bool letLaneStartNotes (std::uint8_t laneIndex) const noexcept
    {
        return getKeyboardTriggers().letLaneStartNotes (laneIndex);
    }

    /** The central model's gategrid block count, 1-16 (8 when it is built). */
    virtual std::uint8_t getNumGategridBlocks() const noexcept = 0;

    /** The central model's playback speed multiplier (1.0 by default). */
    virtual double getGlobalPlaybackSpeedMultiplier() const noexcept = 0;

    /** The central model's global octave state; 2 shifts nothing, each unit is 12 semitones. */
    virtual std::uint8_t getGlobalOctaveState() const noexcept = 0;

    /** The MIDI channel (1-16) of the MIDI manager's output connection for this lane. */
    virtual int getOutputChannel (std::uint8_t laneIndex) const noexcept = 0;

    //==============================================================================
    /** Leaves or enters all mode. The lanes call it with (false, true) when a lane is
        unlinked: all mode turns off without the other lanes' links being touched.
    */
    virtual void setAllMode (bool allMode, bool fromLane) = 0;

    /** Pushes the single host parameter of this command (the lanes' mute, solo and link
        commands) to the host: does nothing when there is no such parameter; otherwise the
        parameter reads its value back from the model and the host is told inside a change
        gesture.
    */
    virtual void updateParameterValue (KSMidiCommandId commandId) = 0;

    /** The same for the per-lane host parameter of (command, lane), such as "quantization"
        of lane 2.
    */
    virtual void updateRiffParameterValue (KSMidiCommandId commandId, std::uint8_t laneIndex) = 0;

    //==============================================================================
    //== Gategrid blocks: the mono rule and the other lanes

    /** True while the gategrid plays in mono mode (each block active in one lane only). */
    virtual bool isGategridMonoMode() const noexcept = 0;

    /** Switches the gategrid to mono (true) or poly (false), with the model's own effects
        (entering mono applies the mono rule to every block). A lane switches to poly when
        the user activates a block by hand where another lane already plays notes.
    */
    virtual void setGategridMonoMode (bool mono) = 0;

    /** Applies the mono rule to one block: nothing unless the mode is mono and the block is
        below the block count; otherwise one lane keeps the block active (the first locked
        lane or lane with the block locked, else laneToKeep when it has the block active,
        else a random one) and every other unlocked lane switches it off. Runs under the
        caller's locks; takes the lanes' locks in lane order (KSLaneLocks) and, when a lane
        below one the caller holds is busy on another thread, defers the rule until
        runDeferredLaneWork().
    */
    virtual void enforceMonoForBlock (std::uint8_t block, std::optional<std::uint8_t> laneToKeep) = 0;

    /** Runs what the model deferred because a lane lock was busy (mono rules, generated
        volumes). Cheap when nothing is deferred; any thread. The lane calls it once it has
        released its own lock after switching a block.
    */
    virtual void runDeferredLaneWork() {}

    /** The model's lane of an index 0-5; null for an absent lane or any other index. */
    virtual KSSequencer* getSequencer (std::uint8_t index) const noexcept = 0;

    //==============================================================================
    //== Pattern generation
    // What pattern generation (KSSequencer::generatePattern, in the generation layer) needs
    // of the central model and its preset library. Called on the generating thread (message
    // or audio) while it holds the generating lane's lock, except
    // setGlobalVolumesFromGeneration() and notifyGlobalVolumeChanged(), which generation
    // calls after it has released that lock (its caller may still hold it). (setGlobalVolume() is the model's own operation,
    // which the MIDI import uses.)
    // The defaults are those of a host that is no central model (the lane layer's own
    // tests): Random dice mode, the preset-based engine, style "Hybrid", key and scale
    // locked, no genre presets and no global volume lane. Whether the smart list is empty
    // generation reads from getSmartListContent() below.

    /** The model's dice mode. */
    virtual KSDiceMode getDiceMode() const noexcept  { return KSDiceMode::random; }

    /** True when the application setting chooses the legacy randomisation engine. */
    virtual bool isLegacyRandomizationEngine() const noexcept  { return false; }

    /** The style chosen in the style panel. */
    virtual juce::String getStyleName() const  { return "Hybrid"; }

    /** The lane 0-5 the editor shows as current. */
    virtual std::uint8_t getSelectedRiff() const noexcept  { return 0; }

    /** Whether key and scale changes apply to all lanes at once. */
    virtual bool getLockKeyAndScale() const noexcept  { return true; }

    /** Shows a failed generation's text to the user (the model's listeners, on the message
        thread). Must not block.
    */
    virtual void reportPatternGenerationError (const juce::String& /*text*/) {}

    /** The model's setGlobalVolume: stores the value in the global volume lane at step
        (0-127; others are ignored) and writes it into that step of every lane (with
        respectOverrides only of lanes without a manual override there), taking each lane's
        lock in turn; with notify tells the model's listeners.
    */
    virtual void setGlobalVolume (std::uint8_t /*step*/, std::uint8_t /*value*/, bool /*notify*/, bool /*respectOverrides*/) {}

    /** A generated velocity for the global volume lane: the model's setGlobalVolume (step,
        value, no notification, respecting manual overrides) for every lane except the
        generating one, which wrote its own step volume under its lock already. Step 0-127;
        others are ignored. Never waits for a lane lock against the lane order (a caller of
        the generation may still hold one): such a lane that another thread holds is written
        later (KSManager::runDeferredLaneWork()).
    */
    virtual void setGlobalVolumeFromGeneration (std::uint8_t /*step*/, std::uint8_t /*value*/, std::uint8_t /*generatingLane*/) {}

    /** The generated velocities of one generation, per step (-1: none), bound for the global
        volume lane.
    */
    using GeneratedVolumes = std::array<std::int16_t, 128>;

    /** All of one generation's velocities at once (what generatingLane's generation left;
        called once per generation, also when it left none). The default hands each value
        to setGlobalVolumeFromGeneration(). The model takes each other lane's lock once, in
        lane order, and keeps for later what a busy lane could not take (see KSManager).
    */
    virtual void setGlobalVolumesFromGeneration (const GeneratedVolumes& values, std::uint8_t generatingLane)
    {
        for (std::size_t step = 0; step < values.size(); ++step)
            if (values[step] >= 0)
                setGlobalVolumeFromGeneration (static_cast<std::uint8_t> (step), static_cast<std::uint8_t> (values[step]), generatingLane);
    }

    /** Tells the model's listeners that the global volume lane changed. */
    virtual void notifyGlobalVolumeChanged() {}

    /** The preset library's genre randomisation: whether it is switched on and which genre
        tags (by tag index) are selected for it.
    */
    struct GenreRandomization
    {
        bool enabled = false;
        std::bitset<256> tags;
    };

    virtual GenreRandomization getGenreRandomization() const  { return {}; }

    /** Loads one riff of a random preset that carries the genre tag into the lane; false when
        nothing was loaded. It runs under the lane lock, possibly on the audio thread, so it
        must answer from presets the library has already read (no file I/O here).
    */
    virtual bool loadRandomGenrePreset (std::uint8_t /*laneIndex*/, std::uint8_t /*genreTag*/)  { return false; }

    //==============================================================================
    //== Evolving modes
    // What the lane's evolving modes (KSSequencer.Evolving.cpp) need of the central model.
    // The defaults are those of a host without global lanes or riff infinity.

    /** Regenerates the global volume lane from lane 0 and copies it into every lane. Lane 0's
        volume infinity calls it on the audio thread from inside its rendering (lane 0's lock
        held); it takes the other lanes' locks one at a time.
    */
    virtual void randomizeGlobalVolume() {}

    /** Regenerates the global bend lane from lane 0 and copies it into every lane; called
        like randomizeGlobalVolume() by lane 0's bend infinity.
    */
    virtual void randomizeGlobalBends() {}

    /** The model's riff infinity mode and step count. Any thread. */
    virtual KSInfinityMode getRiffInfinityMode() const noexcept  { return KSInfinityMode::infinity; }
    virtual std::uint8_t getRiffInfinitySteps() const noexcept   { return 1; }

    /** Sets the model's riff infinity (and every selected and linked lane's). A lane whose
        disintegration or growth has run its course calls it with the model's current mode
        and steps and false, from a call posted to the message thread.
    */
    virtual void setRiffInfinityState (KSInfinityMode /*mode*/, std::uint8_t /*steps*/, bool /*active*/) {}

    //==============================================================================
    //== MIDI files, cross-lane copy and the remix, smart and genre randomisers
    // What the MIDI import (KSSequencer.MidiFile.cpp), the smart randomiser and the temporary
    // random pattern (KSSequencer.Remix.cpp) need of the central model. The defaults are
    // those of a host that is no central model: popups go nowhere, there is no smart list
    // and nothing can be generated.

    /** Queues a popup for the editor: the KSPopupType number, its text and the callback that
        the editor calls with the button pressed (message thread; closing the popup calls
        nothing). Any thread; never blocks.
    */
    virtual void addPopupMessage (std::uint8_t /*popupType*/, const juce::String& /*text*/,
                                  std::function<void (int)> /*resultCallback*/) {}

    /** An imported velocity for the global volume lane: the model's setGlobalVolume (step,
        value, no notification, not respecting overrides), which stores it and writes it into
        that step's volume of all six lanes, taking each lane's lock in turn (so the caller
        holds no lane lock). Step 0-127; others are ignored.
    */
    virtual void setGlobalVolumeFromImport (std::uint8_t /*step*/, std::uint8_t /*value*/) {}

    /** The content of the presets marked SMART, in the smart list's order, already in
        memory. Called under a lane lock, possibly on the audio thread: it must not read a
        file or wait for one. Null or empty when there is no smart list.
    */
    virtual std::shared_ptr<const KSPresetContentList> getSmartListContent() const  { return {}; }

    /** Regenerates the lane as KSSequencer::generatePattern (mode) does; that lives in the
        generation layer above the lanes, so the lane layer reaches it through its host.
        Returns generatePattern's result; false when nothing can be generated.
    */
    virtual bool generateLanePattern (KSSequencer& /*lane*/, KSMode /*mode*/)  { return false; }
};
