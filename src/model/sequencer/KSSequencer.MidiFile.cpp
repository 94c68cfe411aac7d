/*
 * Turns a dropped MIDI file into the lane's notes and volumes, and turns the lane back into timed
 * MIDI events. An import runs from the user's popup choice to a local file stream, then to a
 * converted pattern, and only then to the lane, the global volumes and, for two of the three
 * choices, the other lanes. The lane lock is taken in short scopes along the way, never across the
 * file read or together with another lane's lock by this code. The export holds the lock
 * throughout and changes nothing in the lane.
 */
#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSGlobal.h"
#include "model/sequencer/KSMidiFileImport.h"

#include <algorithm>
#include <vector>

// MIDI files: the import of a dropped Standard MIDI File into the lane (and, on request,
// into the other lanes), and the lane rendered as a MIDI sequence for export.

namespace
{
    // The popup kinds of the model's popup queue (KSPopupType) that the import raises.
    constexpr std::uint8_t popupImportFailed = 13;
    constexpr std::uint8_t popupImportChoice = 15;
    constexpr std::uint8_t popupImportTruncated = 16;

    constexpr int importToSequencer = 0;
    constexpr int createWholeRiff = 1;
    constexpr int importAsIs = 2;

    // Highest number of retriggers per step that the export honours; larger stored densities count
    // as 8.
    constexpr int maxDensity = 8;

    constexpr std::uint8_t generatedVolumeOf (const KSStep& step) noexcept
    {
        // A step at volume 0 still gets a generated level of 80, so it can be heard while the
        // volume lane is bypassed.
        return step.volume == 0 ? std::uint8_t (80) : step.volume;
    }
}

//==============================================================================
void KSSequencer::importMidi (const juce::URL& url, ImportWrapper aroundImport)
{
    // The lane outlives the popup queue's messages: both belong to the central model.
    host.addPopupMessage (popupImportChoice, {}, [this, url, aroundImport = std::move (aroundImport)] (int choice)
    {
        // Any answer outside the three choices leaves the lane as it is.
        if (choice >= importToSequencer && choice <= importAsIs)
            performMidiImport (url, choice, aroundImport);
    });
}

juce::Result KSSequencer::performMidiImport (const juce::URL& url, int choice, const ImportWrapper& aroundImport)
{
    // A URL that is not local yields an empty File, so no stream is opened and the import ends in
    // the failure popup below, named after the URL.
    const auto file = url.isLocalFile() ? url.getLocalFile() : juce::File();
    const auto name = file != juce::File() ? file.getFileName() : url.getFileName();

    std::unique_ptr<juce::FileInputStream> stream;

    if (file != juce::File())
        stream = file.createInputStream();

    if (stream == nullptr)
    {
        host.addPopupMessage (popupImportFailed, name, {});
        return juce::Result::fail ("the file could not be opened");
    }

    return performMidiImport (*stream, name, choice, aroundImport);
}

juce::Result KSSequencer::performMidiImport (juce::InputStream& input, const juce::String& fileName, int choice,
                                             const ImportWrapper& aroundImport)
{
    KSNoteLength laneQuantization = 0;
    std::uint8_t laneStepsCount = 0;
    {
        // Copies the two settings the conversion needs and releases the lock, so the file is not
        // read while the renderer waits for the lane.
        const ScopedLock sl (lock);
        laneQuantization = quantization;
        laneStepsCount = stepsCount;
    }

    // 1-8. The whole file is read and converted before the lane changes at all.
    KSMidiFileImport::Pattern pattern;

    if (const auto read = KSMidiFileImport::readPattern (input, laneQuantization, laneStepsCount, pattern); read.failed())
    {
        host.addPopupMessage (popupImportFailed, fileName, {});
        return read;
    }

    // 9-15. The file was read: from here on the lanes change, inside the caller's wrapper.
    const auto apply = [&]
    {
        // 9.
        setStepsCount (pattern.stepsCount);
        // The range follows the lane's own stepsCount, which setStepsCount may have left
        // unchanged, not the pattern's. With 32 steps it becomes 0 to 31; the lower limit of 1
        // keeps a count of 0 from wrapping to 255.
        setRange ({ 0, static_cast<std::uint8_t> (std::max<int> (stepsCount, 1) - 1) });

        // 10.
        {
            const ScopedLock sl (lock);

            steps.fill (KSStep {});
            notes.clear();

            // The note list has a fixed capacity, so notes beyond it are dropped here; their
            // velocities still reach the volume lane in step 12.
            for (const auto& [note, velocity] : pattern.notes)
                if (notes.size() < notes.capacity())
                    notes.push_back (note);

            // The saved scaling history belongs to the replaced notes. If it stayed, a later step
            // back in scaleNoteLengths() would bring them back over the import.
            resetNoteLengthScale();
            bends.clear();

            if (! notes.empty())
            {
                const auto minMax = std::minmax_element (notes.begin(), notes.end(),
                                                         [] (const KSNote& a, const KSNote& b) { return a.pitch < b.pitch; });
                // The dice range reaches an octave beyond the imported notes on both sides, kept
                // within 0 to 127: pitches 60 to 72 give 48 to 84, while a lowest pitch of 5 gives
                // 0 and a highest of 120 gives 127.
                const int low = std::max<int> (minMax.first->pitch, 12) - 12;
                const int high = std::max (std::min<int> (minMax.second->pitch, 115) + 12, low);
                dice.setPitchRange (low, high);
            }
        }

        // 11.
        if (choice != importAsIs)
            fitToScale();

        // 12. The velocities become the global volume lane (the last note of a step wins).
        const auto riffSteps = static_cast<int> (pattern.stepsCount);

        for (const auto& [note, velocity] : pattern.notes)
            if (const auto step = note.step / engineStepsPerStep; step < riffSteps)
                host.setGlobalVolumeFromImport (static_cast<std::uint8_t> (step), velocity);

        host.notifyGlobalVolumeChanged();

        // 13. Every lane plays what its step volumes now say; one lane lock at a time.
        for (std::uint8_t i = 0; i < 6; ++i)
        {
            auto* lane = host.getSequencer (i);

            // The host may have no lane at this index; the importing lane then stands in for
            // itself, so its generated volumes are refreshed either way.
            if (lane == nullptr && i == index)
                lane = this;

            if (lane == nullptr)
                continue;

            const ScopedLock sl (lane->lock);

            for (std::size_t s = 0; s < numLaneSteps; ++s)
                lane->generatedVolumes[s] = generatedVolumeOf (lane->steps[s]);
        }

        // 14.
        if (pattern.skippedNotes > 0)
            host.addPopupMessage (popupImportTruncated, juce::String (pattern.skippedNotes) + " notes were skipped.", {});

        {
            const ScopedLock sl (lock);
            listeners.call (&Listener::stepPatternUpdated);
            listeners.call (&Listener::notePatternUpdated);
            listeners.call (&Listener::bendPatternUpdated);
            listeners.call (&Listener::gategridStateChanged, index);
        }

        // 15.
        if (choice == importAsIs)
        {
            // The copy reads this lane's stored pattern, so it has to come after the steps above.
            // Here the others receive the notes unfitted and unremixed.
            copyImportedPatternToOthers (false);
            host.setGategridMonoMode (true);
        }
        else if (choice == createWholeRiff)
        {
            copyImportedPatternToOthers (true);
        }
    };

    // The callable refers to this function's locals, so the wrapper has to run it before returning
    // and must not keep it for later.
    if (aroundImport)
        aroundImport (apply);
    else
        apply();

    return juce::Result::ok();
}

//==============================================================================
void KSSequencer::copyImportedPatternToOthers (bool remix)
{
    KSStepArray sourceSteps {};
    KSNoteList sourceNotes;
    KSSequencerRange sourceRange;
    {
        // The pattern is copied out under this lane's lock, which is released before another
        // lane's is taken. Holding both could deadlock with a thread that locks them in the
        // opposite order.
        const ScopedLock sl (lock);
        sourceSteps = steps;
        sourceNotes = notes;
        sourceRange = range;
    }

    const auto sourcePitchRange = dice.getPitchRange();

    for (std::uint8_t i = 0; i < 6; ++i)
    {
        auto* lane = host.getSequencer (i);

        // Locked lanes keep their own pattern, and the source lane needs no copy.
        if (lane == nullptr || lane == this || lane->isLocked())
            continue;

        lane->setStepsCount (stepsCount);
        lane->setRange (sourceRange);
        lane->dice.setPitchRange (sourcePitchRange);

        const ScopedLock sl (lane->lock);
        lane->steps = sourceSteps;
        lane->notes = sourceNotes;
        lane->bends.clear();

        // Each lane's own dice reworks its copy, still under that lane's lock, so the unmixed copy
        // is not played in between.
        if (remix)
            lane->dice.remixPattern (lane->steps, lane->notes);

        lane->listeners.call (&Listener::stepPatternUpdated);
        lane->listeners.call (&Listener::notePatternUpdated);
        lane->listeners.call (&Listener::bendPatternUpdated);
        lane->listeners.call (&Listener::gategridStateChanged, lane->index);
    }
}

//==============================================================================
void KSSequencer::getMidiMessageSequence (juce::MidiMessageSequence& sequence)
{
    const ScopedLock sl (lock);

    const int rangeStart = range.get().start * engineStepsPerStep;
    // The range's end step is inclusive, so one more step is added to get an exclusive end
    // position.
    const int rangeEnd = range.get().end * engineStepsPerStep + engineStepsPerStep;

    // Ticks at 960 per quarter note (3840 per whole note) from the range start.
    const auto factor = KSGlobal::noteFactors[KSNoteLengths::toTableIndex (quantization)];
    const auto toTick = [factor, rangeStart] (int position)
    {
        // With a factor of 1/16, 100 positions become 100 * 0.0625 * 3840 / 100 = 240 ticks.
        return static_cast<double> (position - rangeStart) * factor * 3840.0 / 100.0;
    };

    // The output channel counts from 1, but a MIDI status byte holds 0 to 15; values outside 1 to
    // 16 go to the nearest end.
    const int channel = std::clamp (getOutputChannel() - 1, 0, 15);

    // Bypassing density also switches off both articulations, so notes then keep their written
    // length.
    const int percent = bypassDensity ? 100 : (staccatoAll ? 10 : (legatoAll ? 125 : 100));

    // The engine ranges of the active gategrid blocks, in block order.
    const int numBlocks = std::clamp<int> (host.getNumGategridBlocks(), 1, maxGategridBlocks);
    std::vector<juce::Range<int>> activeBlocks;

    for (int b = 0; b < numBlocks; ++b)
    {
        if (! gategridBlockActive[static_cast<std::size_t> (b)])
            continue;

        activeBlocks.push_back (KSGategridLockUtils::getBlockEngineRange (b, stepsCount, numBlocks));
    }

    std::vector<int> points;

    // Writes one sounding stretch from x up to, but not including, y. The density of each step it
    // crosses adds cut points, and each pair of neighbouring points becomes a note-on and
    // note-off.
    const auto emitPiece = [&] (int x, int y, int pitch, int velocity)
    {
        points.clear();
        points.push_back (x);
        points.push_back (y);

        if (! bypassDensity)
        {
            const int first = std::min (x / engineStepsPerStep, 127);
            const int last = std::max (std::min ((y - 1) / engineStepsPerStep, 127), first);

            for (int t = first; t <= last; ++t)
            {
                const int d = std::min<int> (steps[static_cast<std::size_t> (t)].density, maxDensity);

                // A density of 4 cuts at a quarter, half and three quarters of the step; 0 and 1
                // add no cut. Only points strictly inside the stretch count, so a note that starts
                // mid-step keeps to the step's grid.
                for (int k = 1; d >= 2 && k < d; ++k)
                    if (const int point = t * engineStepsPerStep + k * engineStepsPerStep / d; point > x && point < y)
                        points.push_back (point);
            }
        }

        // The end point was added before the cuts, so the points must be sorted before neighbours
        // can be paired.
        std::sort (points.begin(), points.end());
        points.erase (std::unique (points.begin(), points.end()), points.end());

        const auto noteNumber = transposePitchIfNeeded (pitch);

        for (std::size_t i = 0; i + 1 < points.size(); ++i)
        {
            const auto onTick = toTick (points[i]);
            // A note lasts at least one tick, so that its off event never falls on its own start.
            const auto offTick = std::max (toTick (points[i + 1]), onTick + 1.0);

            auto on = juce::MidiMessage (0x90 | channel, noteNumber, velocity);
            on.setTimeStamp (onTick);
            sequence.addEvent (on);

            auto off = juce::MidiMessage (0x80 | channel, noteNumber, 0);
            off.setTimeStamp (offTick);
            sequence.addEvent (off);
        }
    };

    for (const auto& note : notes)
    {
        // Notes that start before the range are kept, since their tail may reach into it; the
        // clipping below decides.
        if (note.empty || note.step >= rangeEnd)
            continue;

        const auto s = static_cast<std::size_t> (std::min (note.step / engineStepsPerStep, 127));
        // With volume bypassed the generated level applies, except on steps whose volume was
        // overridden by hand. A level of 0 leaves the note out.
        const int level = bypassVolume && ! manualVolumeOverrides[s] ? generatedVolumes[s] : steps[s].volume;

        if (level == 0)
            continue;

        int length = std::max<int> (note.length, 1);

        // Staccato shortens only the last whole step of a note: at 10 percent a length of 250
        // becomes 200 + 10 - 101 = 109, and 100 becomes 9. Legato adds 24, so 100 becomes 124.
        if (percent < 100)
            length = std::min (length, std::max (length / 100, 1) * 100 + percent - 101);
        else if (percent > 100)
            length += percent - 101;

        const int start = note.step;
        const int end = std::max (std::min (start + length, rangeEnd), start);
        const int clippedStart = std::max (start, rangeStart);
        const int clippedEnd = std::min (end, std::max (rangeEnd, rangeStart));

        if (clippedEnd <= clippedStart)
            continue;

        const int velocity = std::clamp (level, 1, 127);

        // The note sounds only inside active blocks; pieces that touch are joined.
        std::optional<juce::Range<int>> piece;

        // A note crossing from one active block into the next must not be struck twice, so a piece
        // is held back until a gap shows that it is complete. An inactive block in between splits
        // the note in two.
        for (const auto& block : activeBlocks)
        {
            const auto part = juce::Range<int> (clippedStart, clippedEnd).getIntersectionWith (block);

            if (part.isEmpty())
                continue;

            if (piece.has_value() && piece->getEnd() == part.getStart())
            {
                piece = piece->withEnd (part.getEnd());
                continue;
            }

            if (piece.has_value())
                emitPiece (piece->getStart(), piece->getEnd(), note.pitch, velocity);

            piece = part;
        }

        // The last piece has no later block to push it out, so it is written here.
        if (piece.has_value())
            emitPiece (piece->getStart(), piece->getEnd(), note.pitch, velocity);
    }

    // The closing events sit at the end of the range, not of the last note, so trailing silence
    // stays part of the exported length.
    const auto endTick = toTick (rangeEnd);

    auto allNotesOff = juce::MidiMessage (0xb0, 0x7b, 0x00);
    allNotesOff.setTimeStamp (endTick);
    sequence.addEvent (allNotesOff);

    auto endOfTrack = juce::MidiMessage::endOfTrack();
    endOfTrack.setTimeStamp (endTick);
    sequence.addEvent (endOfTrack);

    sequence.sort();
    // Links each note-on to its note-off, which relies on the events being in time order.
    sequence.updateMatchedPairs();
}
