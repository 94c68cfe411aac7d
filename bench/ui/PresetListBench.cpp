// How long the preset list takes to rebuild its rows over a large library: 301 factory
// presets (the zero state among them) and 5,000 user presets, in the "All" folder, without a
// filter, with a tag filter (answered from the library's tag index, no file read), and with
// a search text typed one letter at a time (each letter rebuilds the list, as the library
// page does on every change of its search box). Each rebuild must stay well inside one frame
// at 60 Hz (16 ms); the bench reports the median and the slowest rebuild of each kind.

#include "UiBenchSupport.h"

#include "ui/library/KSPresetList.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
    constexpr int factoryCount = 300; // and the zero state: 301
    constexpr int userCount = 5000;

    const char* const words[] { "Deep", "Acid", "Bass", "Lead", "Night", "Drive", "Glass", "Pulse", "Warm", "Chord" };

    juce::String presetName (int i)
    {
        return juce::String (words[i % 10]) + " " + words[(i / 10) % 10] + " " + juce::String (i);
    }

    /** A library of that size on disk, and a list on it laid out as the library page lays it. */
    struct LargeLibrary : benchsupport::UiListProcess
    {
        LargeLibrary()
            : UiListProcess ("ostrel-preset-list-bench")
        {

            const auto folder = KSStorage::getInstance().presetsFolder;
            folder.deleteRecursively();

            {
                auto seed = makeModel();
                auto& library = seed->getPresetManager();
                library.savePreset ("USeed", { 5, 38, 0 });
                juce::MemoryBlock bytes;
                library.getPresetFile ("USeed").loadFileAsData (bytes);
                library.getPresetFile ("USeed").deleteFile();

                for (int i = 0; i < factoryCount; ++i)
                    library.getFactoryFolder().getChildFile (presetName (i) + ".ksp").replaceWithData (bytes.getData(), bytes.getSize());

                for (int i = 0; i < userCount; ++i)
                    library.getUserFolder().getChildFile (presetName (i) + ".ksp").replaceWithData (bytes.getData(), bytes.getSize());

                library.waitForBackgroundWork();
            }

            model = makeModel();
            list = std::make_unique<KSPresetList> (*model);
            list->setBounds (0, 0, 600, 900);
            list->rowBaseHeight = 1100;
            model->getPresetManager().setBrowserFolder (KSPresetManager::FolderId::All, -1);
        }

        ~LargeLibrary()
        {
            list.reset();
            model->getPresetManager().waitForBackgroundWork();
        }

        int rows() const  { return list->getRootItem() != nullptr ? list->getRootItem()->getNumSubItems() : 0; }

        std::unique_ptr<KSManager> model;
        std::unique_ptr<KSPresetList> list;
    };

    /** The calling thread's own CPU time: the work itself, without the time this thread
        waits for a core on a busy machine (wall time is printed beside it).
    */
    double threadCpuMilliseconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1.0e3 + (double) t.tv_nsec * 1.0e-6;
    }

    std::vector<double> cpuTimes;

    double millisecondsOf (const std::function<void()>& work)
    {
        const auto cpuStart = threadCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        cpuTimes.push_back (threadCpuMilliseconds() - cpuStart);
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    struct Figures
    {
        double median = 0, slowest = 0;
    };

    Figures figuresOf (std::vector<double> times)
    {
        std::sort (times.begin(), times.end());
        return { times[times.size() / 2], times.back() };
    }
} // namespace

static void BM_PresetListRebuilds (benchmark::State& state)
{
    LargeLibrary lib;
    auto& list = *lib.list;
    std::vector<double> all, tagged, typedTimes, allCpu, taggedCpu, typedCpu;
    int allRows = 0, taggedRows = 0, typedRows = 0;
    const juce::String typed ("deep bass 4220");

    for (auto _ : state)
    {
        list.tagFilters = {};
        list.searchText = {};
        cpuTimes.clear();

        for (int i = 0; i < 30; ++i)
            all.push_back (millisecondsOf ([&] { list.updateContent (true); }));

        allRows = lib.rows();
        allCpu = cpuTimes;
        cpuTimes.clear();
        list.tagFilters = { 7, 0, 38 };

        for (int i = 0; i < 30; ++i)
            tagged.push_back (millisecondsOf ([&] { list.updateContent (true); }));

        taggedRows = lib.rows();
        taggedCpu = cpuTimes;
        list.tagFilters = {};
        cpuTimes.clear();

        for (int round = 0; round < 5; ++round)
        {
            for (int n = 1; n <= typed.length(); ++n)
            {
                list.searchText = typed.substring (0, n);
                typedTimes.push_back (millisecondsOf ([&] { list.updateContent (true); }));
            }

            typedRows = lib.rows();
            list.searchText = {};
            typedCpu.insert (typedCpu.end(), cpuTimes.begin(), cpuTimes.end());
            list.updateContent (true);
            cpuTimes.clear();
        }
    }

    {
        std::vector<double> rowTimes;
        auto* item = lib.list->getRootItem()->getSubItem (5);

        for (int i = 0; i < 50; ++i)
            rowTimes.push_back (millisecondsOf ([&] { auto c = item->createItemComponent(); }));

        const auto r = figuresOf (rowTimes);
        std::printf ("one row component: median %.3f ms, slowest %.3f ms\n", r.median, r.slowest);
    }

    const auto a = figuresOf (all), t = figuresOf (tagged), s = figuresOf (typedTimes);
    state.counters["all_median_ms"] = a.median;
    state.counters["all_slowest_ms"] = a.slowest;
    state.counters["tags_median_ms"] = t.median;
    state.counters["tags_slowest_ms"] = t.slowest;
    state.counters["letter_median_ms"] = s.median;
    state.counters["letter_slowest_ms"] = s.slowest;

    const auto ac = figuresOf (allCpu), tc = figuresOf (taggedCpu), sc = figuresOf (typedCpu);
    state.counters["all_cpu_median_ms"] = ac.median;
    state.counters["tags_cpu_median_ms"] = tc.median;
    state.counters["letter_cpu_median_ms"] = sc.median;

    std::printf ("rebuild of %d rows: median %.2f ms, slowest %.2f ms (thread CPU: median %.2f, slowest %.2f)\n",
                 allRows, a.median, a.slowest, ac.median, ac.slowest);
    std::printf ("with tags 7 or 38 (%d rows): median %.2f ms, slowest %.2f ms (thread CPU: median %.2f, slowest %.2f)\n",
                 taggedRows, t.median, t.slowest, tc.median, tc.slowest);
    std::printf ("\"%s\" typed letter by letter (%d rows at the end): median %.2f ms, slowest %.2f ms (thread CPU: median %.2f, slowest %.2f)\n",
                 typed.toRawUTF8(), typedRows, s.median, s.slowest, sc.median, sc.slowest);
}

BENCHMARK (BM_PresetListRebuilds)->Iterations (1)->Unit (benchmark::kMillisecond);
