// libFuzzer target: the central model's whole-state load fed arbitrary bytes.
//
// Each input goes to one long-lived model twice: as the host's chunk (the binary state in
// full mode, with the version-1 XML fallback and its popup) and as a preset (preset mode).
// A refused input is the expected outcome for damaged bytes, but it must leave the model
// exactly as it was: the model's own chunk is written before and after and compared. Any
// crash, sanitizer report, hang, oversized allocation, an exception other than the
// format's own, or a model changed by a refused load is a finding.

#include "FuzzModelSupport.h"
#include "model/KSStorage.h"
#include "serialization/tarn/Tarn.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
    using fuzzmodel::ProcessorSide;
    using fuzzmodel::check;

    /** One model for the whole run. The calling thread is its message thread, so its
        notifications are delivered at once instead of piling up as posted messages; its
        storage lives in a temporary folder, never in the home folder.
    */
    struct Fixture
    {
        Fixture()
        {
            static const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getNonexistentChildFile ("ostrel-model-state-fuzz", {}, false);
            root.createDirectory();
            ::setenv (KSStorage::storageRootVariable, root.getFullPathName().toRawUTF8(), 1);

            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            model = std::make_unique<KSManager> (&side, playhead, createEmptyMidiDevices());
        }

        juce::MemoryBlock chunk() const
        {
            juce::MemoryBlock block;
            model->saveStateChunk (block);
            return block;
        }

        ProcessorSide side;
        KSPlayhead playhead { side, false };
        std::unique_ptr<KSManager> model;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Fixture fixture;
    static juce::MemoryBlock current = fixture.chunk();
    auto& model = *fixture.model;

    // The host's chunk.
    if (model.loadStateChunk (data, static_cast<int> (size)))
        current = fixture.chunk();
    else
        check (fixture.chunk() == current);

    model.getPopupController().messages.clear();

    // A preset.
    try
    {
        juce::MemoryInputStream in (data, size, false);
        const tarn::Reader reader (in);
        model.loadState (reader, true);
        current = fixture.chunk();
    }
    catch (const tarn::SerializationError&)
    {
        check (fixture.chunk() == current);
    }

    return 0;
}
