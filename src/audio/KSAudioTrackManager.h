#pragma once

#include "KSMessageThread.h"
#include "audio/preview/BasicPreviewSynthEngine.h"
#include "model/sequencer/KSGlobal.h"
#include "serialization/tarn/Tarn.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KSPluginManager;

/** The instrument track: turns the six lanes' MIDI of a block into sound, either on the
    built-in preview synthesiser (four waveforms) or on an instrument plug-in it hosts
    through the process-wide KSPluginManager; it adds that sound, times its master gain, to
    the block's audio.

    The central model owns one for its whole life and saves it into the processor's state
    chunk (never into presets); the processor prepares it, hands it the playhead for hosted
    plug-ins once, and calls processBlock() at the end of every block.

    Threads:
    - processBlock() runs on the audio thread. It only tries `lock` and skips the block (adds
      nothing, drops the block's lane events) when another thread holds it; it never waits.
    - Plug-in instances are created and deleted, and listeners called, on the message thread
      only: setInstrumentPlugin(), setInternalInstrument() and setMasterGain() called on any
      other thread hand themselves over to the message thread (posted with copies of their
      arguments; dropped if the track is gone by then). restorePluginFromState() and
      applyStoredState() must be called on the message thread.
    - `lock` (a spin lock) guards the hosted instance, its ready flag, the preview
      synthesiser's voices and parameters and the scratch buffer against the audio thread.
      `instanceLock` keeps the host's prepareToPlay and releaseResources (on the host's
      thread) from overlapping an instrument change on the message thread.
    - saveState() reads the hosted instance on the message thread (running the read there
      and waiting for it when called elsewhere), so it never meets a half-deleted instance
      and never holds up the audio thread.
    - The state operations run where the host saves or restores the processor's state.
*/
class KSAudioTrackManager
{
public:
    static constexpr std::size_t numLanes = 6;
    using LaneBuffers = std::array<juce::MidiBuffer, numLanes>;

    /** The built-in instruments (32-bit in the state's id table). */
    enum class InternalInstrument : std::int32_t
    {
        none = 0,
        basicSine = 1,
        basicSquare = 2,
        basicSaw = 3,
        basicTriangle = 4
    };

    /** Observers (the editor's instrument slot, the central model), called at once on the
        thread of the operation that notifies, which is the message thread.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A hosted plug-in is about to be replaced or removed: let go of its editor now. */
        virtual void instrumentAboutToChange() {}
        /** The stored (clamped) gain. */
        virtual void masterGainChanged (float /*gain*/) {}
        /** A new instrument is in place: its name (see getCurrentInstrumentDisplayName). */
        virtual void instrumentChanged (const juce::String& /*name*/) {}
        /** Plug-ins that could not be hosted, one line each (formatMissingPluginMessage):
            a failed setInstrumentPlugin() and a state restored through restoreStoredState().
        */
        virtual void instrumentsFailedToLoad (const juce::StringArray& /*messages*/) {}
    };

    /** What a stored track object holds, read and checked before anything is applied. */
    struct StoredState
    {
        enum class Plugin
        {
            none,    ///< no "instrument" object, or an empty description
            invalid, ///< a description that is not a plug-in description
            hosted   ///< a description (and maybe a state blob) to restore
        };

        float masterGain = KSGlobal::defaultTrackGain;
        InternalInstrument internalInstrument = InternalInstrument::basicSaw;
        Plugin plugin = Plugin::none;
        juce::PluginDescription description;
        juce::MemoryBlock pluginState;
    };

    //==============================================================================
    /** Preview synthesiser with 16 voices playing Basic Saw, no plug-in, gain 0.75, 44100 Hz,
        512 samples. Takes a share of the process-wide plug-in manager. Message thread.
    */
    KSAudioTrackManager();

    /** A hosted plug-in gets releaseResources and is deleted; no listener is called. */
    ~KSAudioTrackManager();

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    //==============================================================================
    // The processor's calls.

    /** Stores the values, prepares the synthesiser (all notes off at once), sizes the
        scratch buffer to 2 channels by blockSize and prepares a hosted plug-in. Never while
        a block is processed.
    */
    void prepareToPlay (double newSampleRate, int newBlockSize);

    /** Releases a hosted plug-in and the scratch memory. Never while a block is processed. */
    void releaseResources();

    /** Adds the instrument's sound of the lanes' events at positions 0 to n - 1 (n = the
        buffer's sample count) to audio. Audio thread; between prepareToPlay and
        releaseResources. Allocates nothing for a steady block size with the synthesiser.
    */
    void processBlock (juce::AudioBuffer<float>& audio, const LaneBuffers& laneBuffers);

    /** Called once by the processor's constructor, before any plug-in is hosted; the track
        owns it and gives it to every new hosted instance.
    */
    void setHostedPluginPlayHead (std::unique_ptr<juce::AudioPlayHead> playHead);

    //==============================================================================
    // Choosing the instrument.

    /** Hosts the described plug-in (no state): instrumentAboutToChange, synthesiser notes
        off, restorePluginFromState, then instrumentChanged (plug-in name) on success, or
        instrumentsFailedToLoad (one line) on failure. Hands itself over to the message
        thread when called elsewhere.
    */
    void setInstrumentPlugin (juce::PluginDescription description);

    /** Hosts a new instance of the described plug-in and gives it the state blob (when it
        holds a byte). False with the reason in error: "Plugin not found on this system" when
        no format of that name exists or the format reports the plug-in missing (nothing
        changes), or JUCE's creation error (the previous plug-in is gone by then). Does not
        notify. Message thread only.
    */
    bool restorePluginFromState (const juce::PluginDescription& description, const juce::MemoryBlock* state, juce::String& error);

    /** Selects a built-in instrument (or None) and removes a hosted plug-in; notifies
        instrumentAboutToChange (only when a plug-in goes) and instrumentChanged. Hands itself
        over to the message thread when called elsewhere.
    */
    void setInternalInstrument (InternalInstrument instrument);

    /** The hosted plug-in's name, else the built-in instrument's display name. */
    juce::String getCurrentInstrumentDisplayName() const;

    /** The hosted instance, or null. Message thread. */
    juce::AudioPluginInstance* getHostedPlugin() const noexcept  { return hostedPlugin.get(); }
    InternalInstrument getInternalInstrument() const noexcept    { return internalInstrument.load(); }
    /** Whether a hosted instance is created, prepared and restored. */
    bool isHostedPluginReady() const noexcept                    { return hostedPluginReady.load(); }

    float getMasterGain() const noexcept  { return masterGain.load(); }
    /** Clamps to 0..2, stores, then notifies masterGainChanged (stored value). Hands itself
        over to the message thread when called elsewhere.
    */
    void setMasterGain (float gain);

    /** The shared plug-in manager this track keeps alive. */
    KSPluginManager& getPluginManager() const noexcept  { return *pluginManager; }

    /** The lock the message thread holds while it changes the instrument; a block that finds
        it held adds nothing.
    */
    juce::SpinLock& getAudioLock() noexcept  { return lock; }

    /** How many blocks found `lock` held by an instrument change and added nothing (the
        audio thread only tries the lock, so this is what a change costs it). Any thread.
    */
    std::uint64_t getBlocksSkippedDuringChanges() const noexcept  { return blocksSkipped.load (std::memory_order_relaxed); }

    /** The synthesiser, for tests and the benchmark; its parameters are the track's. */
    preview::BasicPreviewSynthEngine& getPreviewSynth() noexcept  { return previewSynth; }

    //==============================================================================
    // State: the child object "audioTrackManager" of a full state (KSAudioTrackManager.State.cpp).

    /** Writes masterGain, internalInstrument and, while a plug-in is hosted, the object
        "instrument" with its description ("desc") and state blob ("state", a raw byte block).
        The instance is read on the message thread (see the class comment). Writer errors
        propagate.
    */
    void saveState (tarn::Writer<>& writer) const;

    /** Reads a stored track object without changing anything. Raises the reader's errors
        (a float masterGain of another size: "wrong property size"; a state that is not a
        raw byte block: "element type error"). Any thread.
    */
    StoredState readStoredState (const tarn::Reader& reader) const;

    /** Applies a checked object: the gain, the internal instrument (which removes a hosted
        plug-in) and the stored plug-in. Returns one line per plug-in that could not be
        restored. Message thread only.
    */
    std::vector<juce::String> applyStoredState (const StoredState& state);

    /** readStoredState, then applyStoredState. Message thread only. */
    std::vector<juce::String> loadState (const tarn::Reader& reader);

    /** applyStoredState on the message thread (at once when called there, posted otherwise);
        a non-empty result goes to the listeners' instrumentsFailedToLoad. Any thread.
    */
    void restoreStoredState (StoredState state);

    //==============================================================================
    /** One line for a plug-in that could not be loaded, e.g.
        "Instrument: Synth [VST3] (/path/Synth.vst3) (Reason: Plugin not found on this system)".
    */
    static juce::String formatMissingPluginMessage (const juce::String& label,
                                                    const juce::PluginDescription& description,
                                                    const juce::String& reason);

    /** The state id ("none", "basic_sine", ...; empty beyond Basic Triangle). */
    static juce::String internalInstrumentToId (InternalInstrument instrument);
    /** The id's instrument; "synth" is Basic Saw; anything unknown is None. */
    static InternalInstrument internalInstrumentFromId (const juce::String& id);
    /** "Load Sound" for None, "Internal Instrument" beyond Basic Triangle. */
    static juce::String getInternalInstrumentDisplayName (InternalInstrument instrument);
    /** The name instrumentChanged carries: "None" for None, otherwise as the display name. */
    static juce::String getInternalInstrumentName (InternalInstrument instrument);

    static constexpr const char* pluginNotFoundText = "Plugin not found on this system";

private:
    /** Writes the synthesiser's parameter block for an internal instrument. Under lock. */
    void applyPreviewParameters (InternalInstrument instrument) noexcept;

    /** Calls fn on the message thread: at once there, otherwise posted (dropped when the
        track is gone by then). Returns true when it was posted.
    */
    template <typename Fn>
    bool handOverToMessageThread (Fn&& fn);

    /** Plays one silent block (128 note-offs) on a prepared instance, before the audio thread
        can reach it: JUCE's VST3 hosting sizes its per-bus channel lists in the first block
        after a prepare and its event lists on their first events, which must not happen on
        the audio thread. Under lock (or before the
        instance is published), on the thread that prepared it.
    */
    void runSilentBlockLocked (juce::AudioPluginInstance& instance);

    void removeHostedPluginLocked();

    juce::MidiBuffer mergedMidi;
    preview::BasicPreviewSynthEngine previewSynth { 16 };
    juce::AudioBuffer<float> scratchBuffer;
    std::unique_ptr<juce::AudioPluginInstance> hostedPlugin;
    /** The "infoUpdateTime" of the description the hosted instance was made from; saved in
        place of the one the instance reports, which JUCE's VST3 hosting sets to the current
        time on every call. Message thread, with hostedPlugin.
    */
    juce::Time hostedInfoUpdateTime;
    std::atomic<bool> hostedPluginReady { false };
    std::atomic<InternalInstrument> internalInstrument { InternalInstrument::basicSaw };
    std::unique_ptr<juce::AudioPlayHead> pluginPlayHead;
    std::atomic<float> masterGain { KSGlobal::defaultTrackGain };
    std::atomic<std::uint64_t> blocksSkipped { 0 };
    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::ListenerList<Listener> listeners;
    juce::SpinLock lock;
    mutable juce::CriticalSection instanceLock;
    const std::shared_ptr<KSPluginManager> pluginManager;

    /** Posted hand-overs hold it weakly, so they can tell whether the track still exists. */
    std::shared_ptr<KSAudioTrackManager*> asyncSelf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSAudioTrackManager)
};

//==============================================================================
template <typename Fn>
inline bool KSAudioTrackManager::handOverToMessageThread (Fn&& fn)
{
    if (KSMessageThread::isCurrentThread())
        return false;

    juce::MessageManager::callAsync ([weakSelf = std::weak_ptr<KSAudioTrackManager*> (asyncSelf),
                                      call = std::forward<Fn> (fn)]() mutable
                                     {
                                         if (auto self = weakSelf.lock())
                                             call (**self);
                                     });
    return true;
}

