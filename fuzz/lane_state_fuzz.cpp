// libFuzzer target: a lane's state reader fed arbitrary bytes.
//
// The input is a whole stream ("ksst" and a root object) whose root is read as a lane
// object by KSSequencer::deserialize_V2. The lane starts from a fixed state away from a new
// lane's. Two properties are checked besides the sanitizers:
//   - a load that raises tarn::SerializationError leaves the lane and its dice exactly as
//     they were (same stored bytes, same snapshot);
//   - a load that succeeds leaves a lane whose stored form loads into a fresh lane and is
//     written again byte for byte.
// Any other exception, a crash, a sanitizer report or a hang is a finding.

#include "audio/KSPlayhead.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerSnapshot.h"
#include "serialization/tarn/Tarn.h"

#include <cstdlib>
#include <vector>

namespace
{
    class FuzzHost : public KSSequencerHost
    {
    public:
        KeyboardTriggers getKeyboardTriggers() const noexcept override    { return {}; }
        std::uint8_t getNumGategridBlocks() const noexcept override        { return 8; }
        double getGlobalPlaybackSpeedMultiplier() const noexcept override  { return 1.0; }
        std::uint8_t getGlobalOctaveState() const noexcept override        { return 2; }
        int getOutputChannel (std::uint8_t) const noexcept override        { return 1; }
        void setAllMode (bool, bool) override                              {}
        void updateParameterValue (KSMidiCommandId) override               {}
        void updateRiffParameterValue (KSMidiCommandId, std::uint8_t) override {}
        bool isGategridMonoMode() const noexcept override                  { return false; }
        void setGategridMonoMode (bool) override                           {}
        void enforceMonoForBlock (std::uint8_t, std::optional<std::uint8_t>) override {}
        KSSequencer* getSequencer (std::uint8_t) const noexcept override   { return nullptr; }
    };

    class FuzzPlayheadOwner : public KSPlayhead::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return lock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        juce::CriticalSection lock;
    };

    std::vector<std::uint8_t> stored (const KSSequencer& lane)
    {
        juce::MemoryOutputStream out;

        {
            auto root = tarn::createRootWriter (out);
            lane.serialize_V2 (root);
            root.close();
        }

        const auto* data = static_cast<const std::uint8_t*> (out.getData());
        return { data, data + out.getDataSize() };
    }

    void load (KSSequencer& lane, const std::uint8_t* data, std::size_t size)
    {
        juce::MemoryInputStream in (data, size, false);
        const tarn::Reader reader (in);
        lane.deserialize_V2 (reader);
    }

    void prepare (KSSequencer& lane)
    {
        lane.setQuantization (4, true);
        lane.setShuffle (17, true);
        lane.setKey (9);
        lane.setFoldActive (true);
        lane.appendNoteEngineSteps (0, 150, 64, false, true);
        lane.appendNoteEngineSteps (900, 300, 70, false, false);
        lane.appendBend ({ 5, 2, 7, 1 });
        lane.scaleNoteLengths (2.0);
        lane.setGategridBlockLocked (3, true);
        lane.getDice().setRiffComplexity (71);
        lane.getDice().setSelectedBendShapes (KSBendShapeSet (0x0110));

        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.getDice().getDensityEnvelopes()[4] = std::array<std::uint8_t, 128> { 9, 8, 7 };
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The fuzzing thread becomes the message thread, so notifications are delivered at once
    // instead of being posted.
    juce::MessageManager::getInstance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static FuzzHost host;
    static FuzzPlayheadOwner owner;
    static KSPlayhead playhead (owner, false);

    KSSequencer lane (host, playhead, 0);
    prepare (lane);
    const auto bytesBefore = stored (lane);
    const auto snapshotBefore = captureSequencerSnapshot (lane);

    try
    {
        load (lane, data, size);
    }
    catch (const tarn::SerializationError&)
    {
        if (stored (lane) != bytesBefore || ! (captureSequencerSnapshot (lane) == snapshotBefore))
            std::abort();   // a failed load changed the lane

        return 0;
    }

    const auto loaded = stored (lane);
    KSSequencer fresh (host, playhead, 1);
    load (fresh, loaded.data(), loaded.size());

    if (stored (fresh) != loaded)
        std::abort();   // a loaded lane does not round-trip

    return 0;
}
