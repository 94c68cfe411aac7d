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

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

std::pair<double, double> medianAndSlowest (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    return { times[times.size() / 2], times.back() };
}
} // namespace

static void BM_PluginBrowserRefresh (benchmark::State& state)
{
    LargeList big;
    auto& panel = *big.panel;
    const std::pair<int, const char*> sections[] = { { 3, "All Plug-ins" }, { 4, "Categories" }, { 5, "Manufacturers" }, { 2, "Favourites" } };
    std::vector<std::vector<double>> times (std::size (sections));

    for (auto _ : state)
        for (size_t s = 0; s < std::size (sections); ++s)
        {
            panel.currentSection = sections[s].first;
            for (int i = 0; i < 20; ++i)
                times[s].push_back (millisecondsOf ([&] { panel.updateList(); }));
        }

    for (size_t s = 0; s < std::size (sections); ++s)
    {
        const auto [median, slowest] = medianAndSlowest (times[s]);
        state.counters[juce::String (sections[s].first).toStdString() + "_median_ms"] = median;
        std::printf ("refresh, %s (%d rows): median %.2f ms, slowest %.2f ms\n", sections[s].second,
                     (int) (sections[s].first == 3 ? instrumentCount : -1), median, slowest);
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
    std::vector<double> times;

    for (auto _ : state)
    {
        // Two pages' worth of scrolling per second at 60 frames: 16 pixels a frame.
        for (int y = 0; y < 60 * 48; y += 16)
        {
            times.push_back (millisecondsOf ([&] {
                list.getViewport()->setViewPosition (0, y);
                juce::Graphics g (frame);
                panel.paintEntireComponent (g, true);
            }));
        }
        list.getViewport()->setViewPosition (0, 0);
    }

    const auto [median, slowest] = medianAndSlowest (times);
    state.counters["frame_median_ms"] = median;
    state.counters["frame_slowest_ms"] = slowest;
    std::printf ("scroll through %d rows: %d frames, median %.2f ms, slowest %.2f ms\n", instrumentCount, (int) times.size(), median, slowest);
}
BENCHMARK (BM_PluginBrowserScrollFrames)->Iterations (3)->Unit (benchmark::kMillisecond);
