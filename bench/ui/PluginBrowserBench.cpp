// The instrument browser over a known list of 2,000 instruments (40 makers, 25 categories):
// how long one refresh takes (the known list copied, sections, filters and rows rebuilt and
// sorted, selections restored) in the sections that do the most work, and how long each frame
// of a scroll through the plug-in column takes to paint (the whole panel at 720 x 520, as a
// window repaints it). A refresh must stay under 10 ms, a frame under 8 ms.

#include "../BenchModelSupport.h"

#include "audio/KSAudioTrackManager.h"
#include "standalone/KSPluginManager.h"
#include "ui/browser/KSPluginBrowserPanel.h"
#include "ui/look/KSImages.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int instrumentCount = 2000;

struct LargeList
{
    LargeList()
    {
        benchsupport::prepareModelProcess ("ostrel-plugin-browser-bench");
        track = std::make_unique<KSAudioTrackManager>();
        auto& list = track->getPluginManager().knownPluginList;

        for (int i = 0; i < instrumentCount; ++i)
        {
            juce::PluginDescription d;
            d.name = "Instrument " + juce::String ((i * 7919) % instrumentCount);
            d.manufacturerName = "Maker " + juce::String (i % 40);
            d.category = "Instrument|Kind " + juce::String (i % 25);
            d.pluginFormatName = "VST3";
            d.version = "1." + juce::String (i % 10);
            d.isInstrument = true;
            d.fileOrIdentifier = "/usr/lib/vst3/Bench " + juce::String (i) + ".vst3";
            d.uniqueId = d.deprecatedUid = i + 1;
            list.addType (d);
        }

        settings = std::make_unique<KSPluginBrowserSettings> (
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("bench-browser", ".settings"));
        panel = std::make_unique<KSPluginBrowserPanel> (*track, *settings);
    }

    ~LargeList()
    {
        panel.reset();
        track->getPluginManager().knownPluginList.clear();
        settings->getProperties().getFile().deleteFile();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    struct ImageStore
    {
        ImageStore() { KSImages::retain(); }
        ~ImageStore() { KSImages::release(); }
    } images;
    std::unique_ptr<KSAudioTrackManager> track;
    std::unique_ptr<KSPluginBrowserSettings> settings;
    std::unique_ptr<KSPluginBrowserPanel> panel;
};

/** The calling thread's own CPU time: the work itself, without the time this thread waits for
    a core on a busy machine.
*/
double threadCpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e3 + (double) t.tv_nsec * 1.0e-6;
}

/** Wall and thread CPU milliseconds of the work. */
std::pair<double, double> millisecondsOf (const std::function<void()>& work)
{
    const auto cpuStart = threadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    return { std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count(),
             threadCpuMilliseconds() - cpuStart };
}

struct Figures
{
    double median, p99, slowest;
};

Figures figuresOf (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times[times.size() * 99 / 100], times.back() };
}

struct Timings
{
    std::vector<double> wall, cpu;
    void add (std::pair<double, double> t)
    {
        wall.push_back (t.first);
        cpu.push_back (t.second);
    }
    void print (const char* what) const
    {
        const auto w = figuresOf (wall), c = figuresOf (cpu);
        std::printf ("%s: median %.2f ms, 99th percentile %.2f ms, slowest %.2f ms (thread CPU: median %.2f, 99th %.2f, slowest %.2f)\n",
                     what,
                     w.median,
                     w.p99,
                     w.slowest,
                     c.median,
                     c.p99,
                     c.slowest);
    }
};
} // namespace

static void BM_PluginBrowserRefresh (benchmark::State& state)
{
    LargeList big;
    auto& panel = *big.panel;
    const std::pair<int, const char*> sections[] = { { 3, "All Plug-ins" }, { 4, "Categories" }, { 5, "Manufacturers" }, { 2, "Favourites" } };
    std::vector<Timings> times (std::size (sections));

    for (auto _ : state)
        for (size_t s = 0; s < std::size (sections); ++s)
        {
            panel.currentSection = sections[s].first;
            for (int i = 0; i < 20; ++i)
                times[s].add (millisecondsOf ([&]
                                              { panel.updateList(); }));
        }

    for (size_t s = 0; s < std::size (sections); ++s)
    {
        state.counters[juce::String (sections[s].first).toStdString() + "_median_ms"] = figuresOf (times[s].wall).median;
        times[s].print ((juce::String ("refresh, ") + sections[s].second).toRawUTF8());
    }
}
BENCHMARK (BM_PluginBrowserRefresh)->Iterations (3)->Unit (benchmark::kMillisecond);

static void BM_PluginBrowserScrollFrames (benchmark::State& state)
{
    LargeList big;
    auto& panel = *big.panel;
    panel.currentSection = 3;
    panel.updateList();
    auto& list = panel.getPluginListBox();
    juce::Image frame (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    Timings times;

    // The open panel has painted once already (glyph cache, row components).
    {
        juce::Graphics g (frame);
        panel.paintEntireComponent (g, true);
    }

    for (auto _ : state)
    {
        // Two pages' worth of scrolling per second at 60 frames: 16 pixels a frame.
        for (int y = 0; y < 60 * 48; y += 16)
        {
            times.add (millisecondsOf ([&]
                                       {
                list.getViewport()->setViewPosition (0, y);
                juce::Graphics g (frame);
                panel.paintEntireComponent (g, true); }));
        }
        list.getViewport()->setViewPosition (0, 0);
    }

    const auto f = figuresOf (times.wall);
    state.counters["frame_median_ms"] = f.median;
    state.counters["frame_slowest_ms"] = f.slowest;
    times.print ("scroll frame over 2000 rows, whole panel painted");
}
BENCHMARK (BM_PluginBrowserScrollFrames)->Iterations (3)->Unit (benchmark::kMillisecond);
