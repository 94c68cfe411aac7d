#include "model/KSManager.h"

#include "audio/KSPlayhead.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Standard MIDI File export of one lane or all lanes, and what the lanes' MIDI import and
// smart randomiser ask of the model (KSSequencerHost).

namespace
{
    constexpr int ticksPerQuarterNote = 960;
    constexpr int fileBufferSize = 32768;

    /** The target's own name when its extension is "mid" or "midi", otherwise ".mid". */
    juce::File midiFileFor (const juce::File& target)
    {
        return target.hasFileExtension ("mid;midi") ? target : target.withFileExtension ("mid");
    }

    /** The tempo at the start of every track: microseconds per quarter note (24 bits). */
    juce::MidiMessage tempoEvent (double beatsPerMinute)
    {
        const auto bpm = beatsPerMinute > 0.0 && std::isfinite (beatsPerMinute) ? beatsPerMinute : 120.0;
        const auto microseconds = std::clamp (std::llround (60000000.0 / bpm), 1LL, 0xffffffLL);
        auto event = juce::MidiMessage::tempoMetaEvent (static_cast<int> (microseconds));
        event.setTimeStamp (0.0);
        return event;
    }

    /** A track that several lanes were appended to holds each lane's end-of-track event; a
        valid file has one, as the track's last event.
    */
    void keepOneEndOfTrack (juce::MidiMessageSequence& track)
    {
        for (int i = track.getNumEvents(); --i >= 0;)
            if (track.getEventPointer (i)->message.isEndOfTrackMetaEvent())
                track.deleteEvent (i, false);

        auto endOfTrack = juce::MidiMessage::endOfTrack();
        endOfTrack.setTimeStamp (track.getEndTime());
        track.addEvent (endOfTrack);
    }
}

//==============================================================================
bool KSManager::exportRiffToMidiFile (const juce::File& target, std::uint8_t laneIndex)
{
    auto* lane = getSequencer (laneIndex);

    if (lane == nullptr)
        return false;

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    int format = 0;
    {
        const ScopedCallbackLock cl (processor);

        juce::MidiMessageSequence track;
        track.addEvent (tempoEvent (playhead.tempo.load()));
        lane->getMidiMessageSequence (track);
        file.addTrack (track);

        format = isAllMode() || getSelectedRiffsMask() == 0 ? 1 : 0;
    }

    return writeMidiFile (midiFileFor (target), file, format);
}

bool KSManager::exportAllRiffsToMidiFile (const juce::File& target, bool singleTrack)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    int format = 0;
    {
        const ScopedCallbackLock cl (processor);
        const auto tempo = tempoEvent (playhead.tempo.load());

        if (singleTrack)
        {
            juce::MidiMessageSequence track;
            track.addEvent (tempo);
            int lanesAdded = 0;

            for (auto& lane : sequencers)
            {
                if (lane != nullptr && lane->isActive())
                {
                    lane->getMidiMessageSequence (track);
                    ++lanesAdded;
                }
            }

            if (lanesAdded > 1)
                keepOneEndOfTrack (track);

            file.addTrack (track);
        }
        else
        {
            for (auto& lane : sequencers)
            {
                if (lane == nullptr || ! lane->isActive())
                    continue;

                juce::MidiMessageSequence track;
                track.addEvent (tempo);
                lane->getMidiMessageSequence (track);
                file.addTrack (track);
            }
        }

        format = file.getNumTracks() > 1 || isAllMode() || getSelectedRiffsMask() == 0 ? 1 : 0;
    }

    return writeMidiFile (midiFileFor (target), file, format);
}

bool KSManager::writeMidiFile (const juce::File& target, const juce::MidiFile& file, int format)
{
    juce::MemoryOutputStream bytes;

    if (! file.writeTo (bytes, format))
        return false;

    // The old file stays until the new one is complete: the temporary file next to it
    // replaces it only after every byte is on disk. The size is checked as well, since a
    // file stream reports a short write during its final flush as success.
    const juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile(), fileBufferSize);

        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getDataSize()))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != static_cast<juce::int64> (bytes.getDataSize()))
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

//==============================================================================
void KSManager::addPopupMessage (std::uint8_t popupType, const juce::String& text, std::function<void (int)> resultCallback)
{
    popupController.addPopupMessage (static_cast<KSPopupType> (popupType), text, resultCallback);
}

void KSManager::setGlobalVolumeFromImport (std::uint8_t step, std::uint8_t value)
{
    setGlobalVolume (step, value, false, false);
}

std::shared_ptr<const KSPresetContentList> KSManager::getSmartListContent() const
{
    return smartListContent.getContent();
}
