// Cost of the preset library: a rescan of a library of 301 factory and 1000 user presets
// (updateContent: every preset header read, the genre tags collected, the library file
// read), a normal preset load, and building a model's library (the 301 factory presets
// compared with the installed files, the folder listed, "Zero State" checked, the rescan).
//
// Goals: the rescan under 200 ms, a preset load under 2 ms.
//
// BM_PresetLibraryRescanOfCopiedPresets: the same rescan after 4000 more presets were copied
// into the user folder by hand (file copies the library never saw, each with its own genre
// tags), 5302 presets in all. Goal: under 200 ms.
//
// The presets are busy ones (six lanes with 64 notes each) and are written at the first
// run into the presets folder of this process's storage, which lies in a temporary folder.

#include "BenchModelSupport.h"
#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/KSStorage.h"
#include "presets/KSPresetFileIds.h"
#include "presets/KSPresetManager.h"
#include "serialization/tarn/Tarn.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
    constexpr int numFactoryPresets = 301;
    constexpr int numUserPresets = 1000;

    using benchsupport::ProcessorSide;

    /** The factory presets, as the embedded table would hold them. */
    class BenchFactoryTable final : public KSFactoryPresetTable
    {
    public:
        int getNumEntries() const override                        { return (int) files.size(); }
        juce::String getResourceName (int i) const override       { return "preset_" + juce::String (i); }
        juce::String getOriginalFilename (int i) const override   { return files[(size_t) i].first; }

        const void* getNamedResource (const juce::String& name, int& size) const override
        {
            const auto i = name.fromFirstOccurrenceOf ("_", false, false).getIntValue();
            size = (int) files[(size_t) i].second.getSize();
            return files[(size_t) i].second.getData();
        }

        std::vector<std::pair<juce::String, juce::MemoryBlock>> files;
    };

    struct Library
    {
        Library()
        {
            benchsupport::prepareModelProcess ("ostrel-preset-library-bench");

            KSStorage::getInstance().presetsFolder.deleteRecursively();
            model = std::make_unique<KSManager> (&side, playhead);
            auto& library = model->getPresetManager();

            for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
            {
                auto& lane = *model->getSequencer (i);
                lane.clearNotes();

                for (int n = 0; n < 64; ++n)
                    lane.appendNoteEngineSteps (static_cast<std::uint16_t> (n * 50), 40,
                                                static_cast<std::uint8_t> (36 + (n * 7 + i) % 48), false, false);
            }

            for (int i = 0; i < numUserPresets; ++i)
                library.savePreset ("UUser preset " + juce::String (i),
                                    { static_cast<std::uint8_t> (1 + i % 40), static_cast<std::uint8_t> (i % 7), 0 });

            const auto sample = library.getPresetFile ("UUser preset 0");

            for (int i = 0; i < numFactoryPresets; ++i)
            {
                juce::MemoryBlock data;
                sample.loadFileAsData (data);
                factory.files.emplace_back ("Factory preset " + juce::String (i) + ".ksp", std::move (data));
            }

            // The measured library is built like a model's: it installs the factory presets
            // and lists them (the model's own library was built before they existed).
            measured = std::make_unique<KSPresetManager> (*model, factory);
        }

        ProcessorSide side;
        KSPlayhead playhead { side, false };
        std::unique_ptr<KSManager> model;
        BenchFactoryTable factory;
        std::unique_ptr<KSPresetManager> measured;
    };

    Library& library()
    {
        static Library instance;
        return instance;
    }

    void BM_PresetLibraryRescan (benchmark::State& state)
    {
        auto& presets = *library().measured;

        for (auto _ : state)
            presets.updateContent();

        state.counters["presets"] = (double) (presets.getUserPresets().size() + presets.getFactoryPresets().size());
        presets.waitForBackgroundWork();
    }

    void BM_PresetLibraryRescanOfCopiedPresets (benchmark::State& state)
    {
        constexpr int numCopies = 4000;
        auto& presets = *library().measured;
        const auto sample = presets.getPresetFile ("UUser preset 0");
        juce::MemoryBlock data;
        sample.loadFileAsData (data);
        juce::Array<juce::File> copies;

        for (int i = 0; i < numCopies; ++i)
        {
            const KSPresetManager::GenreTags tags { static_cast<std::uint8_t> (1 + i % 40), static_cast<std::uint8_t> (1 + (i / 40) % 40), 0 };
            const auto tagged = tarn::updateRootProperty (data.getData(), data.getSize(), KSPresetFileIds::genreTags, tags);
            const auto copy = presets.getUserFolder().getChildFile ("Copied by hand " + juce::String (i) + ".ksp");
            copy.replaceWithData (tagged.getData(), tagged.getSize());
            copies.add (copy);
        }

        for (auto _ : state)
            presets.updateContent();

        state.counters["presets"] = (double) (presets.getUserPresets().size() + presets.getFactoryPresets().size());
        presets.waitForBackgroundWork();

        for (const auto& copy : copies)
            copy.deleteFile();

        presets.updateContent();
        presets.waitForBackgroundWork();
    }

    void BM_PresetLoad (benchmark::State& state)
    {
        auto& presets = *library().measured;

        for (auto _ : state)
            presets.loadPreset ("UUser preset 500", KSPresetManager::LoadingMode::Normal);

        benchmark::DoNotOptimize (presets.getLoadedPreset());
    }

    void BM_PresetLibraryConstruction (benchmark::State& state)
    {
        auto& lib = library();

        for (auto _ : state)
        {
            const KSPresetManager built (*lib.model, lib.factory);
            benchmark::DoNotOptimize (built.getFactoryPresets().size());
        }
    }
}

BENCHMARK (BM_PresetLibraryRescan)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetLibraryRescanOfCopiedPresets)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetLoad)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PresetLibraryConstruction)->Unit (benchmark::kMillisecond);
