// libFuzzer target: the MIDI file import fed arbitrary bytes.
//
// Each input goes through the conversion alone at the first bytes' choice of quantisation,
// and then through a whole lane import (with the popup's three answers in turn) into one
// of two lanes of a minimal host. A rejected file is the expected outcome for damaged
// input; any crash, sanitizer report, hang, oversized allocation or a lane left with more
// than 128 notes or notes past the riff is a finding.

#include "audio/KSPlayhead.h"
#include "model/sequencer/KSMidiFileImport.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerHost.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace
{
    class FuzzHost : public KSSequencerHost
    {
    public:
        KeyboardTriggers getKeyboardTriggers() const noexcept override               { return {}; }
        std::uint8_t getNumGategridBlocks() const noexcept override                  { return 8; }
        double getGlobalPlaybackSpeedMultiplier() const noexcept override            { return 1.0; }
        std::uint8_t getGlobalOctaveState() const noexcept override                  { return 2; }
        int getOutputChannel (std::uint8_t laneIndex) const noexcept override        { return laneIndex + 1; }
        void setAllMode (bool, bool) override                                        {}
        void updateParameterValue (KSMidiCommandId) override                         {}
        void updateRiffParameterValue (KSMidiCommandId, std::uint8_t) override       {}
        bool isGategridMonoMode() const noexcept override                            { return mono; }
        void setGategridMonoMode (bool shouldBeMono) override                        { mono = shouldBeMono; }
        void enforceMonoForBlock (std::uint8_t, std::optional<std::uint8_t>) override {}

        KSSequencer* getSequencer (std::uint8_t index) const noexcept override
        {
            return index < lanes.size() ? lanes[index] : nullptr;
        }

        void setGlobalVolumeFromImport (std::uint8_t step, std::uint8_t value) override
        {
            for (auto* lane : lanes)
            {
                auto record = lane->getSteps()[step];
                record.volume = value;
                lane->setStep (step, record, false, false);
            }
        }

        bool mono = false;
        std::array<KSSequencer*, 2> lanes {};
    };

    class PlayheadOwner : public KSPlayhead::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return lock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        juce::CriticalSection lock;
    };

    /** Two lanes that live for the whole run; the calling thread is their message thread, so
        their notifications are delivered at once instead of piling up as posted messages.
    */
    struct Fixture
    {
        Fixture()
        {
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

            for (std::uint8_t i = 0; i < 2; ++i)
            {
                lanes[i] = std::make_unique<KSSequencer> (host, playhead, i);
                host.lanes[i] = lanes[i].get();
            }
        }

        PlayheadOwner owner;
        KSPlayhead playhead { owner, false };
        FuzzHost host;
        std::array<std::unique_ptr<KSSequencer>, 2> lanes;
    };

    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    void checkLane (const KSSequencer& lane)
    {
        const auto& notes = lane.getNotes();
        check (notes.size() <= maxLaneNotes);

        for (const auto& note : notes)
            check (note.step + note.length <= KSMidiFileImport::riffEngineSteps && note.length > 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;

    const auto choice = size > 0 ? data[0] : 0;

    {
        juce::MemoryInputStream in (data, size, false);
        KSMidiFileImport::Pattern pattern;

        if (KSMidiFileImport::readPattern (in, static_cast<KSNoteLength> (choice % 16), 32, pattern).wasOk())
        {
            check (pattern.notes.size() <= maxLaneNotes);
            check (pattern.stepsCount >= 16 && pattern.stepsCount <= 32);
        }
    }

    auto& lane = *fixture.lanes[choice & 1];
    lane.setQuantization (static_cast<KSNoteLength> ((choice >> 1) % 14), false);

    juce::MemoryInputStream in (data, size, false);
    lane.performMidiImport (in, "fuzz.mid", (choice >> 5) % 3);

    checkLane (*fixture.lanes[0]);
    checkLane (*fixture.lanes[1]);
    return 0;
}
