/*
 * Lets tests drive several lanes against one host and check the outcome as plain values. The lanes
 * call into the host, which appends what it receives to public lists or counters that a test reads
 * afterwards. The rig builds the lanes and enters them in the host's table, and the
 * imported-volume handler later walks that table to reach them. Free functions turn a lane's notes
 * into small comparable triples and back, holding the lane's lock while they touch the list.
 */
#pragma once

#include "KSSequencerTestSupport.h"

#include "model/sequencer/KSPresetContentCache.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** A host and lanes for the MIDI file, cross-lane and remix tests: it records the popups the
    lanes queue, plays the central model's global volume lane (an imported velocity goes into
    that step of every lane), serves a smart list and generates on request.
*/
namespace midilanetest
{
    struct Popup
    {
        int type = 0;
        juce::String text;
        std::function<void (int)> callback;
    };

    class Host : public KSSequencerTest::Host
    {
    public:
        void addPopupMessage (std::uint8_t type, const juce::String& text, std::function<void (int)> callback) override
        {
            popups.push_back ({ type, text, std::move (callback) });
        }

        /* Copies each step record, replaces only its volume and writes it back through setStep, so
           density and locks keep their values. Empty slots in the host's table are skipped,
           because a rig may fill fewer slots than the table has. */
        void setGlobalVolumeFromImport (std::uint8_t step, std::uint8_t value) override
        {
            globalVolumes.push_back ({ step, value });

            for (auto* lane : sequencers)
            {
                if (lane == nullptr)
                    continue;

                auto record = lane->getSteps()[step];
                record.volume = value;
                lane->setStep (step, record, false, false);
            }
        }

        void notifyGlobalVolumeChanged() override  { ++globalVolumeNotifications; }

        std::shared_ptr<const KSPresetContentList> getSmartListContent() const override
        {
            return smartList.getContent();
        }

        /* Records the mode before running the generator, so the request shows up even when no
           generator is set. Success is reported in both cases. */
        bool generateLanePattern (KSSequencer& lane, KSMode mode) override
        {
            generations.push_back (mode);

            if (generate)
                generate (lane);

            return true;
        }

        std::vector<Popup> popups;
        std::vector<std::pair<int, int>> globalVolumes;
        int globalVolumeNotifications = 0;
        KSPresetContentCache smartList { juce::File() };
        std::vector<KSMode> generations;
        std::function<void (KSSequencer&)> generate;
    };

    /** Lanes 0 to n - 1 of one host, as a model builds them. */
    class Rig
    {
    public:
        /* The index i is both the number the lane is built with and its slot in the host's table.
           That table is indexed without being grown, so numLanes must not exceed its slots. It
           holds bare pointers, and ownership stays with the lanes vector. */
        explicit Rig (int numLanes = 1)
            : playhead (owner, false)
        {
            for (int i = 0; i < numLanes; ++i)
            {
                lanes.push_back (std::make_unique<KSSequencer> (host, playhead, static_cast<std::uint8_t> (i)));
                host.sequencers[static_cast<std::size_t> (i)] = lanes.back().get();
            }
        }

        KSSequencer& lane (int i = 0)  { return *lanes[static_cast<std::size_t> (i)]; }

        KSSequencerTest::PlayheadOwner owner;
        KSPlayhead playhead;
        Host host;
        /* Declared last and so destroyed first, while the host and playhead the lanes were built
           with still exist. */
        std::vector<std::unique_ptr<KSSequencer>> lanes;
    };

    /** A note as (start, length, pitch). */
    struct Span
    {
        /* Start and length count hundredths of a step: a start of 250 lies halfway through step 2. */
        int start = 0;
        int length = 0;
        int pitch = 0;

        bool operator== (const Span&) const = default;
    };

    /* Takes only three fields of each note, so two lanes that differ just in a flag such as locked
       compare as equal. */
    inline std::vector<Span> spansOf (const KSSequencer& lane)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        std::vector<Span> spans;

        for (const auto& n : lane.getNotes())
            spans.push_back ({ n.step, n.length, n.pitch });

        return spans;
    }

    /* Writes the list directly and leaves the step records as they were. Values are narrowed by
       casts, so a start of 65536 would become 0. */
    inline void setNotes (KSSequencer& lane, const std::vector<Span>& spans)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getNotes().clear();

        for (const auto& s : spans)
        {
            KSNote note;
            note.step = static_cast<std::uint16_t> (s.start);
            note.length = static_cast<std::uint16_t> (s.length);
            note.pitch = static_cast<std::uint8_t> (s.pitch);
            lane.getNotes().push_back (note);
        }
    }

    /* Sits in the namespace of Span so that GoogleTest finds it by argument lookup and prints
       readable values when a comparison fails. */
    inline std::ostream& operator<< (std::ostream& out, const Span& s)
    {
        return out << "{" << s.start << "," << s.length << "," << s.pitch << "}";
    }
}
