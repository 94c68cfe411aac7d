/*
 * Merges the MIDI of several lanes, plays it through one instrument, either a hosted plug-in or
 * the built-in synth, and adds the result to the caller's audio with the master gain. Setters
 * called on another thread hand themselves over to the message thread, where the instrument is
 * swapped and listeners are told. Two locks guard the swap: instanceLock is taken first and the
 * spin lock second wherever both are needed, and processBlock only tries the spin lock. The
 * scratch buffer and the merged MIDI are kept between blocks and sized in prepareToPlay, so
 * rendering normally finds its memory ready.
 */
#include "audio/KSAudioTrackManager.h"

#include "standalone/KSPluginManager.h"

#include <algorithm>
#include <cmath>

//==============================================================================
KSAudioTrackManager::KSAudioTrackManager()
    : pluginManager (KSPluginManager::getInstance()),
      asyncSelf (std::make_shared<KSAudioTrackManager*> (this))
{
    // The synth's parameters must match the initial instrument before a block can be rendered, as
    // nothing else sets them until setInternalInstrument is called.
    applyPreviewParameters (internalInstrument.load());
    scratchBuffer.setSize (2, blockSize);
}

KSAudioTrackManager::~KSAudioTrackManager()
{
    // Dropped before the plug-in is torn down, so that a holder of a weak reference already finds
    // the manager gone.
    asyncSelf.reset();

    if (hostedPlugin != nullptr)
    {
        hostedPlugin->releaseResources();
        hostedPlugin.reset();
    }
}

//==============================================================================
void KSAudioTrackManager::prepareToPlay (double newSampleRate, int newBlockSize)
{
    // No block runs now (the host guarantees it); the locks keep a plug-in change on the
    // message thread from overlapping.
    const juce::ScopedLock il (instanceLock);
    // Second in the lock order. Taking the two locks the other way round here could deadlock with
    // a plug-in change.
    const juce::SpinLock::ScopedLockType sl (lock);

    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    previewSynth.setCurrentPlaybackSampleRate (newSampleRate);
    previewSynth.allNotesOff (0, false);

    if (scratchBuffer.getNumChannels() != 2 || scratchBuffer.getNumSamples() != newBlockSize)
        scratchBuffer.setSize (2, std::max (0, newBlockSize));

    // The size is in bytes: a block of 512 samples reserves 32768, while one of 64 would give 4096
    // and so gets the minimum of 8192.
    mergedMidi.clear();
    // Room for the lanes' events of a block, so that merging them does not allocate.
    mergedMidi.ensureSize ((size_t) std::max (8192, newBlockSize * 64));

    if (hostedPlugin != nullptr)
    {
        hostedPlugin->prepareToPlay (newSampleRate, newBlockSize);
        // Must follow the plug-in's own prepareToPlay and the sizing of the scratch buffer, since
        // the silent block is rendered there.
        runSilentBlockLocked (*hostedPlugin);
    }
}

void KSAudioTrackManager::releaseResources()
{
    const juce::ScopedLock il (instanceLock);
    const juce::SpinLock::ScopedLockType sl (lock);

    if (hostedPlugin != nullptr)
        hostedPlugin->releaseResources();

    previewSynth.allNotesOff (0, false);
    scratchBuffer.setSize (0, 0);
    mergedMidi.clear();
}

// Adds to audio and never overwrites it, so whatever the caller has already put there stays. Each
// early return leaves the audio as it was.
void KSAudioTrackManager::processBlock (juce::AudioBuffer<float>& audio, const LaneBuffers& laneBuffers)
{
    // A try-lock, because the audio thread must not wait while a plug-in loads, which can take
    // long. Holding it also keeps hostedPlugin and the synth's parameters from being changed by a
    // swap until the block is done.
    const juce::SpinLock::ScopedTryLockType tl (lock);

    // The message thread is changing the instrument: this block adds nothing.
    if (! tl.isLocked())
    {
        blocksSkipped.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const auto n = audio.getNumSamples();

    // The lanes in order; events at one position keep lane order (a new event goes after
    // those already at its position).
    mergedMidi.clear();

    // Takes only events at positions 0 to n - 1 and does not shift them; an event at or past the
    // block's end is left out.
    for (const auto& lane : laneBuffers)
        mergedMidi.addEvents (lane, 0, n, 0);

    if (n < 1)
        return;

    // The host may send a larger block than it announced. The last argument keeps the present
    // memory when it is big enough; otherwise this allocates.
    if (scratchBuffer.getNumSamples() < n)
        scratchBuffer.setSize (scratchBuffer.getNumChannels(), n, false, false, true);

    // Cleared through the channel pointers: a hosted plug-in writes through a view, so the
    // buffer's own "is clear" flag cannot be trusted.
    for (int c = 0; c < scratchBuffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (scratchBuffer.getWritePointer (c), n);

    if (hostedPlugin == nullptr)
    {
        if (internalInstrument.load() == InternalInstrument::none)
            return;

        const juce::ScopedNoDenormals noDenormals;
        previewSynth.renderNextBlock (scratchBuffer, mergedMidi, 0, n);
    }
    else if (hostedPluginReady.load())
    {
        // A plug-in reads its inputs from and writes its outputs to the same buffer, so it needs
        // the larger of the two counts: 2 inputs and 6 outputs need 6 channels.
        auto channels = std::max ({ 1, hostedPlugin->getTotalNumInputChannels(), hostedPlugin->getTotalNumOutputChannels() });

        // Existing samples are kept and added channels are zeroed, so the plug-in's inputs remain
        // silent after the buffer grows.
        if (scratchBuffer.getNumChannels() < channels)
            scratchBuffer.setSize (channels, std::max (scratchBuffer.getNumSamples(), n), true, true, true);

        channels = std::min (channels, scratchBuffer.getNumChannels());

        // Refers to the scratch memory without copying it, and shows the plug-in exactly n samples
        // even when the scratch buffer is longer.
        juce::AudioBuffer<float> view (scratchBuffer.getArrayOfWritePointers(), channels, n);
        hostedPlugin->processBlock (view, mergedMidi);
    }
    else
    {
        return;
    }

    // Read once per block, so that both channels get the same gain even if setMasterGain runs
    // meanwhile.
    const auto gain = masterGain.load();
    const auto outputs = audio.getNumChannels();
    const auto scratchChannels = scratchBuffer.getNumChannels();

    if (outputs < 1 || scratchChannels < 1)
        return;

    juce::FloatVectorOperations::addWithMultiply (audio.getWritePointer (0), scratchBuffer.getReadPointer (0), gain, n);

    // Only the first two output channels are written; further ones keep what they had.
    if (outputs >= 2)
        juce::FloatVectorOperations::addWithMultiply (audio.getWritePointer (1),
                                                      scratchBuffer.getReadPointer (scratchChannels >= 2 ? 1 : 0),
                                                      gain, n);
}

void KSAudioTrackManager::setHostedPluginPlayHead (std::unique_ptr<juce::AudioPlayHead> playHead)
{
    const juce::ScopedLock il (instanceLock);
    pluginPlayHead = std::move (playHead);
}

//==============================================================================
void KSAudioTrackManager::applyPreviewParameters (InternalInstrument instrument) noexcept
{
    // Once the constructor is done, callers must hold the spin lock, because processBlock renders
    // with these parameters.
    auto& p = previewSynth.parameters;
    int waveform = preview::BasicPreviewSynthEngine::saw;

    switch (instrument)
    {
        // No waveform is selected for None, and processBlock returns before rendering in that
        // case.
        case InternalInstrument::none:          waveform = -1; break;
        case InternalInstrument::basicSine:     waveform = preview::BasicPreviewSynthEngine::sine; break;
        case InternalInstrument::basicSquare:   waveform = preview::BasicPreviewSynthEngine::square; break;
        case InternalInstrument::basicSaw:      waveform = preview::BasicPreviewSynthEngine::saw; break;
        case InternalInstrument::basicTriangle: waveform = preview::BasicPreviewSynthEngine::triangle; break;
        default:                                break;
    }

    p.waveform = waveform;
    // -12 dB is a linear factor of about 0.25, applied before the master gain.
    p.levelDb = -12.0f;
    p.attackSeconds = 0.005f;
    p.releaseSeconds = 0.08f;
    p.midiChannel = 0;
}

// Runs a prepared instance once before real audio reaches it, so that memory it sets up at its
// first block is allocated here and not on the audio thread. The caller holds both locks, since
// the shared scratch buffer is used and must already have its size.
void KSAudioTrackManager::runSilentBlockLocked (juce::AudioPluginInstance& instance)
{
    const auto n = scratchBuffer.getNumSamples();
    const auto channels = std::min (scratchBuffer.getNumChannels(),
                                    std::max ({ 1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() }));

    if (n < 1 || channels < 1)
        return;

    // A note-off for every note: nothing sounds yet, so the instrument stays silent, and the
    // hosting's event lists grow here to room for 128 events of a block.
    juce::MidiBuffer midi;
    // 128 note-offs of three bytes each fit in this with room to spare, so the loop does not
    // reallocate.
    midi.ensureSize (4096);

    for (int note = 0; note < 128; ++note)
        midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (scratchBuffer.getWritePointer (c), n);

    juce::AudioBuffer<float> view (scratchBuffer.getArrayOfWritePointers(), channels, n);
    instance.processBlock (view, midi);

    // Clears what the plug-in wrote, in every scratch channel and not just those it was given.
    for (int c = 0; c < scratchBuffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (scratchBuffer.getWritePointer (c), n);
}

// The caller holds both locks, so no block is inside the plug-in while it is released and deleted.
// Without a hosted plug-in it only clears the flag.
void KSAudioTrackManager::removeHostedPluginLocked()
{
    hostedPluginReady = false;

    if (hostedPlugin != nullptr)
    {
        hostedPlugin->releaseResources();
        hostedPlugin.reset();
    }
}

// Replaces the hosted plug-in; state may be null for a fresh instance. A failure on the wrong
// thread or in finding the plug-in leaves the current one playing, whereas a failure to create the
// instance comes after the old one is gone. Listeners are not told here: the callers do that from
// the result and error.
bool KSAudioTrackManager::restorePluginFromState (const juce::PluginDescription& description,
                                                  const juce::MemoryBlock* state,
                                                  juce::String& error)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        jassertfalse;
        error = "Plug-ins are only loaded on the message thread";
        return false;
    }

    auto& formats = pluginManager->formatManager;
    juce::AudioPluginFormat* format = nullptr;

    for (int i = 0; i < formats.getNumFormats() && format == nullptr; ++i)
        if (auto* candidate = formats.getFormat (i); candidate != nullptr && candidate->getName() == description.pluginFormatName)
            format = candidate;

    if (format == nullptr || ! format->doesPluginStillExist (description))
    {
        error = pluginNotFoundText;
        return false;
    }

    // Both locks are held until the new instance is ready. Blocks that arrive meanwhile add
    // nothing and are counted in blocksSkipped.
    const juce::ScopedLock il (instanceLock);
    const juce::SpinLock::ScopedLockType sl (lock);

    removeHostedPluginLocked();

    // Usable values for a plug-in loaded before the host has prepared playback; prepareToPlay
    // prepares the instance again with the real ones.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto size = blockSize >= 1 ? blockSize : 512;

    auto instance = formats.createPluginInstance (description, rate, size, error);

    // Nothing is hosted now: a built-in instrument other than None plays from the next block.
    if (instance == nullptr)
        return false;

    // The instance gets a plain pointer and pluginPlayHead keeps ownership, so the play head has
    // to outlive the instance's use of it.
    if (pluginPlayHead != nullptr)
        instance->setPlayHead (pluginPlayHead.get());

    // Only the first output bus is asked to become stereo; other buses keep their layout. This
    // comes before prepareToPlay, as a bus layout is to be changed while the plug-in is not
    // prepared.
    auto layout = instance->getBusesLayout();

    if (! layout.outputBuses.isEmpty() && layout.outputBuses.getReference (0) != juce::AudioChannelSet::stereo())
    {
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        instance->setBusesLayout (layout); // a plug-in that refuses keeps its own layout
    }

    instance->prepareToPlay (rate, size);

    // Counted after the layout request, which may have changed the numbers. A plug-in with 0
    // inputs and 6 outputs gets 6 scratch channels, so processBlock need not grow the buffer; a
    // mono one still gets 2.
    const auto channels = std::max ({ 2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels() });

    if (scratchBuffer.getNumChannels() != channels || scratchBuffer.getNumSamples() != size)
        scratchBuffer.setSize (channels, size);

    // Restored settings can change what the plug-in has to set up, so it is prepared a second time
    // with the same rate and size.
    if (state != nullptr && state->getSize() > 0)
    {
        instance->setStateInformation (state->getData(), (int) state->getSize());
        instance->prepareToPlay (rate, size);
    }

    runSilentBlockLocked (*instance);
    hostedPlugin = std::move (instance);
    // Kept because saveState puts this time back into the description it writes.
    hostedInfoUpdateTime = description.lastInfoUpdateTime;
    hostedPluginReady = true;
    return true;
}

// Listeners hear instrumentAboutToChange while the old plug-in still exists, then either
// instrumentChanged or instrumentsFailedToLoad.
void KSAudioTrackManager::setInstrumentPlugin (juce::PluginDescription description)
{
    if (handOverToMessageThread ([description] (KSAudioTrackManager& self) { self.setInstrumentPlugin (description); }))
        return;

    listeners.call ([] (Listener& l) { l.instrumentAboutToChange(); });

    {
        // The inner block releases the lock before restorePluginFromState takes it again: a
        // juce::SpinLock is not re-entrant, so holding it across that call would hang.
        const juce::SpinLock::ScopedLockType sl (lock);
        previewSynth.allNotesOff (0, false);
    }

    juce::String error;

    if (restorePluginFromState (description, nullptr, error))
    {
        const auto name = hostedPlugin->getName();
        listeners.call ([&name] (Listener& l) { l.instrumentChanged (name); });
        return;
    }

    const juce::StringArray messages (formatMissingPluginMessage ("Instrument", description, error));
    listeners.call ([&messages] (Listener& l) { l.instrumentsFailedToLoad (messages); });
}

// Selects a built-in instrument and removes any hosted plug-in, which would otherwise take
// precedence in processBlock. The selection is stored and the synth silenced first, so the new
// sound is ready once the plug-in is gone.
void KSAudioTrackManager::setInternalInstrument (InternalInstrument instrument)
{
    if (handOverToMessageThread ([instrument] (KSAudioTrackManager& self) { self.setInternalInstrument (instrument); }))
        return;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        internalInstrument = instrument;
        applyPreviewParameters (instrument);
        previewSynth.allNotesOff (0, false);
    }

    if (hostedPlugin != nullptr)
    {
        // Called without the locks and before removal, so listeners can let go of the plug-in
        // while it is alive and the audio thread is not shut out by their work.
        listeners.call ([] (Listener& l) { l.instrumentAboutToChange(); });

        const juce::ScopedLock il (instanceLock);
        const juce::SpinLock::ScopedLockType sl (lock);
        removeHostedPluginLocked();
    }

    const auto name = getInternalInstrumentName (instrument);
    listeners.call ([&name] (Listener& l) { l.instrumentChanged (name); });
}

// Limits the gain to 0 to 2, so 3.5 is stored as 2. NaN needs its own test because its comparisons
// are false and it would pass through the limit unchanged.
void KSAudioTrackManager::setMasterGain (float gain)
{
    if (handOverToMessageThread ([gain] (KSAudioTrackManager& self) { self.setMasterGain (gain); }))
        return;

    // A gain that is not a number (a damaged state) is taken as the default.
    const auto stored = std::isnan (gain) ? KSGlobal::defaultTrackGain : juce::jlimit (0.0f, 2.0f, gain);
    masterGain = stored;
    // Listeners get the limited value, which may differ from the one requested.
    listeners.call ([stored] (Listener& l) { l.masterGainChanged (stored); });
}

juce::String KSAudioTrackManager::getCurrentInstrumentDisplayName() const
{
    // Keeps the plug-in from being deleted while its name is read. The spin lock is left alone, so
    // the audio thread loses no block to this.
    const juce::ScopedLock il (instanceLock);

    if (hostedPlugin != nullptr)
        return hostedPlugin->getName();

    return getInternalInstrumentDisplayName (internalInstrument.load());
}

//==============================================================================
juce::String KSAudioTrackManager::internalInstrumentToId (InternalInstrument instrument)
{
    // These strings are written into saved states and read back by internalInstrumentFromId, so
    // changing one makes existing states load a different instrument.
    switch (instrument)
    {
        case InternalInstrument::none:          return "none";
        case InternalInstrument::basicSine:     return "basic_sine";
        case InternalInstrument::basicSquare:   return "basic_square";
        case InternalInstrument::basicSaw:      return "basic_saw";
        case InternalInstrument::basicTriangle: return "basic_triangle";
        default:                                return {};
    }
}

KSAudioTrackManager::InternalInstrument KSAudioTrackManager::internalInstrumentFromId (const juce::String& id)
{
    if (id == "basic_sine")                     return InternalInstrument::basicSine;
    if (id == "basic_square")                   return InternalInstrument::basicSquare;
    // "synth" is accepted when reading but never written: a state holding it is saved again as
    // "basic_saw".
    if (id == "basic_saw" || id == "synth")     return InternalInstrument::basicSaw;
    if (id == "basic_triangle")                 return InternalInstrument::basicTriangle;
    // An unknown or empty id gives None and is not reported as an error.
    return InternalInstrument::none;
}

juce::String KSAudioTrackManager::getInternalInstrumentDisplayName (InternalInstrument instrument)
{
    switch (instrument)
    {
        case InternalInstrument::none:          return "Load Sound";
        case InternalInstrument::basicSine:     return "Basic Sine";
        case InternalInstrument::basicSquare:   return "Basic Square";
        case InternalInstrument::basicSaw:      return "Basic Saw";
        case InternalInstrument::basicTriangle: return "Basic Triangle";
        default:                                return "Internal Instrument";
    }
}

juce::String KSAudioTrackManager::getInternalInstrumentName (InternalInstrument instrument)
{
    // Differs from the display name only for None, which is shown there as the prompt "Load
    // Sound".
    return instrument == InternalInstrument::none ? juce::String ("None") : getInternalInstrumentDisplayName (instrument);
}

// Builds one line for the user and fills in for missing fields. The invalid description from
// applyStoredState, with only a name, gives "Instrument: Invalid plugin data [Unknown format]".
juce::String KSAudioTrackManager::formatMissingPluginMessage (const juce::String& label,
                                                              const juce::PluginDescription& description,
                                                              const juce::String& reason)
{
    juce::String text;
    text << label << ": "
         << (description.name.isNotEmpty() ? description.name : juce::String ("Unknown plugin"))
         << " [" << (description.pluginFormatName.isNotEmpty() ? description.pluginFormatName : juce::String ("Unknown format")) << "]";

    // The file or identifier is preferred, as it tells where the plug-in was expected; the
    // descriptive name is used only without it.
    if (description.fileOrIdentifier.isNotEmpty())
        text << " (" << description.fileOrIdentifier << ")";
    else if (description.descriptiveName.isNotEmpty())
        text << " (" << description.descriptiveName << ")";

    if (reason.isNotEmpty())
        text << " (Reason: " << reason << ")";

    return text;
}
