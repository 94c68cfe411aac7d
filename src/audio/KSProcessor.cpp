#include "audio/KSProcessor.h"

#include "KSMessageThread.h"

#include "audio/KSEditorFactory.h"
#include "audio/KSHostedPluginPlayhead.h"
#include "audio/KSPerformanceManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
    /** A host jump of at least this many samples resynchronises the lanes. */
    constexpr std::int64_t resyncThresholdSamples = 3;
}

//==============================================================================
KSProcessor::Deliverable KSProcessor::detectDeliverable()
{
    const auto wrapper = juce::PluginHostType::getPluginLoadedAs();

    if (wrapper == juce::AudioProcessor::wrapperType_AudioUnit || wrapper == juce::AudioProcessor::wrapperType_AudioUnitv3)
        return Deliverable::audioUnit;

    if (wrapper == juce::AudioProcessor::wrapperType_Standalone || juce::JUCEApplicationBase::createInstance != nullptr)
        return Deliverable::standalone;

    return Deliverable::plugin;
}

static_assert (KSPluginOutputNotes::numLanes == KSManager::numSequencers);

KSProcessor::KSProcessor() : KSProcessor (detectDeliverable())
{
}

KSProcessor::KSProcessor (Deliverable deliverableToBuild, std::unique_ptr<KSMidiDevices> midiDevices)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      deliverable (deliverableToBuild),
      playhead (*this, deliverableToBuild != Deliverable::standalone),
      manager (this, playhead, std::move (midiDevices))
{
    managerReady = true;

    for (auto& channel : movedNotes)
        channel.fill (noNote);

    for (auto& buffer : laneBuffers)
        buffer.ensureSize (midiBufferBytes);

    reservedEventBytes = midiBufferBytes + longestEventBytes;
    thruBuffer.ensureSize (reservedEventBytes);
    inputBuffer.ensureSize (reservedEventBytes);

    manager.getAudioTrackManager().setHostedPluginPlayHead (std::make_unique<KSHostedPluginPlayhead> (playhead));
}

KSProcessor::~KSProcessor()
{
    managerReady = false;
}

//==============================================================================
juce::String KSProcessor::getProductName() const
{
    return isAudioUnitDeliverable() ? "Ostrel 4 Midi Fx" : "Ostrel 4";
}

std::uint8_t KSProcessor::getSequencerMode() const noexcept
{
    return managerReady.load (std::memory_order_acquire) ? manager.getSequencerMode() : std::uint8_t { 0 };
}

void KSProcessor::markHostStateChanged()
{
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

//==============================================================================
bool KSProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    for (int bus = 0; bus < layouts.outputBuses.size(); ++bus)
    {
        const auto& set = layouts.outputBuses.getReference (bus);

        if (set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo())
            continue;

        if (bus == 0 || ! set.isDisabled())
            return false;
    }

    return true;
}

void KSProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The note lengths follow at the next tempo or play-state change, or the next block
    // that recomputes them.
    playhead.sampleRate = sampleRate;

    // The lanes keep no block size of their own; their buffers get room for a block.
    const auto bytes = std::max (midiBufferBytes, (std::size_t) std::max (0, maximumExpectedSamplesPerBlock) * 32);

    for (auto& buffer : laneBuffers)
        buffer.ensureSize (bytes);

    reservedEventBytes = std::max (reservedEventBytes, bytes + longestEventBytes);
    thruBuffer.ensureSize (reservedEventBytes);
    inputBuffer.ensureSize (reservedEventBytes);

    manager.getAudioTrackManager().prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
    manager.getMidiManager().setSampleRate (sampleRate);
}

void KSProcessor::releaseResources()
{
    for (auto& buffer : laneBuffers)
        buffer.clear();

    manager.getAudioTrackManager().releaseResources();
}

//==============================================================================
void KSProcessor::updatePlayhead()
{
    const auto keyboardMode = getSequencerMode() == KSPlayhead::sequencerModeKeyboard;
    const auto synced = playhead.syncToHost.load();

    // A previewed lane (or all of them) ignores the host's play state and position.
    if (playhead.previewRiff.load() != KSPlayhead::previewNone)
    {
        if (synced)
            if (auto* host = getPlayHead())
                if (const auto position = host->getPosition())
                    if (const auto bpm = position->getBpm())
                        playhead.setTempo (*bpm, true);

        playhead.recomputeNoteLengths();
        return;
    }

    if (! synced)
    {
        if (keyboardMode)
            playhead.recomputeNoteLengths();

        return;
    }

    auto* host = getPlayHead();

    if (host == nullptr)
        return;

    const auto position = host->getPosition();

    if (! position.hasValue())
        return;

    const auto wasPlaying = playhead.playing.load();
    const auto previousPosition = playhead.position.load();
    const auto hostPlaying = position->getIsPlaying();

    playhead.setPlaying (hostPlaying, false);

    if (const auto bpm = position->getBpm())
        playhead.setTempo (*bpm, true);

    if (keyboardMode)
        return;

    std::int64_t newPosition = 0;
    const auto quarters = position->getPpqPosition();
    const auto samples = position->getTimeInSamples();

    if (quarters.hasValue() && std::isfinite (*quarters) && (isAudioUnitDeliverable() || ! samples.hasValue()))
        newPosition = (std::int64_t) std::llround (*quarters * playhead.noteLengths[5].load());
    else if (samples.hasValue())
        newPosition = *samples;
    else
        return;

    playhead.position = newPosition;

    if (hostPlaying && (! wasPlaying || std::abs (newPosition - previousPosition) >= resyncThresholdSamples))
        resyncAllLanes();
}

void KSProcessor::resyncAllLanes()
{
    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        auto& lane = *manager.getSequencer (i);
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.requestTransportResync();
    }
}

void KSProcessor::renderLanes (std::uint32_t length, std::uint32_t start)
{
    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        auto& lane = *manager.getSequencer (i);
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.setOutputBuffer (&laneBuffers[i]);
        lane.generateMidiMessages (length, start);
    }
}

//==============================================================================
void KSProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    // Every notification of the block asks whether this is the message thread: JUCE is
    // asked once, here, instead of under its mutex each time.
    const KSMessageThread::ScopedAnswer threadRole;

    updatePlayhead();
    audio.clear();

    const auto n = audio.getNumSamples();
    auto& performance = manager.getPerformanceManager();
    auto& midiManager = manager.getMidiManager();

    // The incoming channel messages go into the processor's own reserved buffer, where the
    // notes held on the on-screen keyboard are merged in; then the keys decide who plays.
    // Longer events (system exclusive) mean nothing to the mapping, the keys or the keyboard
    // state: they pass through from their bytes at once (reading them as juce::MidiMessages,
    // as the keyboard state does, would copy them to the heap).
    inputBuffer.clear();
    thruBuffer.clear();

    for (const auto event : midi)
    {
        if (event.numBytes <= maxChannelMessageBytes)
            addEventInReservedRoom (inputBuffer, event.data, event.numBytes, event.samplePosition);
        else if (n > 0)
            addEventInReservedRoom (thruBuffer, event.data, event.numBytes, std::clamp (event.samplePosition, 0, n - 1));
    }

    performance.getKeyboardState().processNextMidiBuffer (inputBuffer, 0, std::max (n, 1), true);
    // A previewed lane plays whatever the host's transport does (the style panel's and the
    // preset browser's previews run with the transport stopped), so it frees playback too.
    performance.updatePlayingState (playhead.playing.load() || playhead.previewRiff.load() != KSPlayhead::previewNone);

    for (auto& buffer : laneBuffers)
        buffer.clear();

    // A panic that finds the MIDI manager busy stays requested for the next block. The
    // on-screen keys are released on the message thread (JUCE's keyboard state allocates).
    if (midiManager.panicRequested.load() && midiManager.panic())
    {
        performance.releaseKeyboardNotes();
        pluginOutputNotes.clear();
    }

    midiManager.addScaleAuditionMessages (laneBuffers, n,
                                          playhead.isEffectivelyPlaying() || playhead.previewRiff.load() != KSPlayhead::previewNone);

    // Solo and mute decide which lanes play, every block.
    bool anySolo = false;

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
        anySolo = anySolo || manager.getSequencer (i)->isSoloed();

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        // Read first: the setter takes the lane lock, which an unchanged flag does not need
        // (a change that races in is seen by the next block).
        auto& lane = *manager.getSequencer (i);
        const auto shouldBeActive = ! lane.isMuted() && (lane.isSoloed() || ! anySolo);

        if (lane.isActive() != shouldBeActive)
            lane.setActive (shouldBeActive);
    }

    if (inputBuffer.isEmpty())
    {
        if (n > 0)
            renderLanes ((std::uint32_t) n, 0);

        if (playhead.syncToHost.load() || playhead.isEffectivelyPlaying())
            playhead.position += n;
    }
    else if (n > 0)
    {
        // The block is cut at every event; events at one position are handled one after
        // another. A position outside the block is taken as the nearest sample inside it.
        int start = 0;
        auto event = inputBuffer.cbegin();
        const auto end = inputBuffer.cend();

        while (start < n)
        {
            const auto eventPosition = event != end ? std::clamp ((*event).samplePosition, 0, n - 1) : n;
            const auto segmentEnd = std::max (start, eventPosition);

            if (segmentEnd > start)
            {
                renderLanes ((std::uint32_t) (segmentEnd - start), (std::uint32_t) start);
                playhead.position += segmentEnd - start;
                start = segmentEnd;
            }

            if (event == end)
                break;

            handleIncomingEvent (*event, segmentEnd);
            ++event;
        }
    }

    handleBoundaries();

    // The host output: what nothing consumed (copied back rather than exchanged, so the
    // processor's buffers keep their own reserved storage whatever the host's buffer holds).
    midi.clear();
    midi.addEvents (thruBuffer, 0, -1, 0);
    midiManager.drainPendingPluginMessages (midi);

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        // Each lane reaches its own MIDI output device, and the host's output when the
        // plug-in MIDI output lane is this lane or all of them.
        midiManager.sendOutputBuffer (i, laneBuffers[i]);

        if (midiManager.reachesPluginOutput (i))
            pluginOutputNotes.copyLaneEvents (i, laneBuffers[i], n, midi);
        else
            pluginOutputNotes.laneLeftOutput (i);
    }

    // The Audio Unit outputs silence.
    if (! isAudioUnitDeliverable())
        manager.getAudioTrackManager().processBlock (audio, laneBuffers);
}

bool KSProcessor::addEventInReservedRoom (juce::MidiBuffer& buffer, const juce::uint8* data, int numBytes,
                                          int samplePosition) noexcept
{
    // A buffer's bytes are its events, each with a 6-byte header (position and size).
    const auto needed = (std::size_t) buffer.data.size() + 6 + (std::size_t) std::max (0, numBytes);

    if (numBytes > longestEventDataBytes || needed > reservedEventBytes)
    {
        droppedEvents.fetch_add (1, std::memory_order_relaxed);
        return false;
    }

    return buffer.addEvent (data, numBytes, samplePosition);
}

void KSProcessor::handleIncomingEvent (const juce::MidiMessageMetadata& event, int samplePosition)
{
    // A copy, time-stamped with its (clamped) position: the block's input holds channel
    // messages only (see processBlock), which fit inside a juce::MidiMessage.
    jassert (event.numBytes <= maxChannelMessageBytes);
    auto message = event.getMessage();
    message.setTimeStamp ((double) samplePosition);

    // Bound notes and controllers run their commands (or are learnt); the performance
    // keyboard's keys switch lanes and remixes. Neither reaches the host.
    if (manager.getMidiManager().getMapping().handleControlMessage (message))
        return;

    if (manager.getPerformanceManager().handleMidiMessage (message))
        return;

    moveNoteIntoScale (message);
    thruBuffer.addEvent (message, samplePosition);
}

void KSProcessor::moveNoteIntoScale (juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    const auto status = raw[0] & 0xf0;

    if (message.getRawDataSize() < 3 || (status != 0x80 && status != 0x90))
        return;

    auto& remembered = movedNotes[(std::size_t) (raw[0] & 0x0f)][(std::size_t) (raw[1] & 0x7f)];
    const auto isNoteOn = status == 0x90 && raw[2] != 0;
    int note = raw[1] & 0x7f;

    if (! isNoteOn && remembered != noNote)
    {
        // A note-off goes out as its note-on did, whatever the scale or lane is now.
        note = remembered;
        remembered = noNote;
    }
    else
    {
        if (const auto* lane = manager.getSequencer (manager.getSelectedRiff()))
            lane->getScale().fitStepPitchToScale (note, nullptr, true);

        if (isNoteOn)
            remembered = (std::uint8_t) note;
    }

    message.setNoteNumber (note & 0x7f);
}

void KSProcessor::handleBoundaries()
{
    bool riffBoundary = false;
    std::uint8_t halfPoints = 0;
    std::uint8_t quarterPoints = 0;

    for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
    {
        auto& lane = *manager.getSequencer (i);

        if (! lane.isActive())
            continue;

        const auto counts = lane.takeBoundaryCounts();
        riffBoundary = riffBoundary || counts.riffBoundary;
        halfPoints = std::max (halfPoints, counts.halfPointCount);
        quarterPoints = std::max (quarterPoints, counts.quarterPointCount);
    }

    if (riffBoundary)
        manager.handleRiffBoundary();

    const auto gridBoundaries = countGridBoundaries (riffBoundary, manager.getGategridInfinitySubdivision(), halfPoints, quarterPoints);

    for (int i = 0; i < gridBoundaries; ++i)
        manager.handleGridBoundary();
}

int KSProcessor::countGridBoundaries (bool riffBoundary, std::uint8_t subdivision,
                                      std::uint8_t largestHalfPointCount, std::uint8_t largestQuarterPointCount) noexcept
{
    auto count = riffBoundary ? 1 : 0;

    if (subdivision == 4)
        count += largestQuarterPointCount;
    else if (subdivision == 2)
        count += largestHalfPointCount;

    return count;
}

//==============================================================================
void KSProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    manager.saveStateChunk (destData);
}

void KSProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    manager.loadStateChunk (data, sizeInBytes);
}

bool KSProcessor::loadStateChunk (const void* data, size_t size)
{
    return size <= (size_t) std::numeric_limits<int>::max() && manager.loadStateChunk (data, (int) size);
}

//==============================================================================
//==============================================================================
namespace
{
// Constant-initialised, so a registration from another file's static initialiser always
// finds it ready.
constinit std::atomic<KSEditorFactory::Function> editorFactory { nullptr };
} // namespace

void KSEditorFactory::set (Function function) noexcept
{
    editorFactory.store (function, std::memory_order_release);
}

KSEditorFactory::Function KSEditorFactory::get() noexcept
{
    return editorFactory.load (std::memory_order_acquire);
}

bool KSProcessor::hasEditor() const
{
    return KSEditorFactory::get() != nullptr;
}

juce::AudioProcessorEditor* KSProcessor::createEditor()
{
    if (auto factory = KSEditorFactory::get())
        return factory (*this);

    return nullptr;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KSProcessor();
}
