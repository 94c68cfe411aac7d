// The editor's costs (release build, headless, on the message thread):
//
//   BM_EditorOpen            construction, first layout and first paint of a 1024 x 768
//                            editor into an image; goal under 150 ms
//   BM_EditorFullPaint       one full paint of an open 1024 x 768 editor into an image;
//                            goal under 8 ms
//   BM_EditorOpenCloseCycles 100 opens and closes on one processor, twice; counters
//                            "heapBytesLeft" (heap in use after the cycles minus before,
//                            after one warm-up cycle) and "listenersLeft" (model, playhead,
//                            settings and popup listeners left behind): both goal 0 (the
//                            first run may keep a little of the framework's bounded caches)
//   BM_EditorOpenWithStoreLoaded  opening while another editor holds the image store

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "model/KSGlobalSettingsManager.h"
#include "model/KSPopupController.h"
#include "ui/look/KSImages.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>

namespace
{
KSProcessor& sharedProcessor()
{
    static auto* processor = new KSProcessor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    return *processor;
}

std::unique_ptr<juce::AudioProcessorEditor> open (KSProcessor& processor)
{
    return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
}

void close (KSProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

void paintInto (juce::Component& editor, juce::Image& image)
{
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
}

void BM_EditorOpen (benchmark::State& state)
{
    auto& processor = sharedProcessor();
    processor.getManager().setEditorSize (1024, 768, false);
    juce::Image image (juce::Image::ARGB, 1024, 768, true);

    for (auto _ : state)
    {
        auto editor = open (processor);
        paintInto (*editor, image);
        benchmark::DoNotOptimize (image.getPixelAt (512, 384));

        state.PauseTiming();
        close (processor, editor);
        state.ResumeTiming();
    }
}
BENCHMARK (BM_EditorOpen)->Unit (benchmark::kMillisecond)->Iterations (20);

void BM_EditorFullPaint (benchmark::State& state)
{
    auto& processor = sharedProcessor();
    processor.getManager().setEditorSize (1024, 768, false);
    auto editor = open (processor);
    juce::Image image (juce::Image::ARGB, 1024, 768, true);
    paintInto (*editor, image);

    for (auto _ : state)
    {
        paintInto (*editor, image);
        benchmark::DoNotOptimize (image.getPixelAt (512, 384));
    }

    close (processor, editor);
}
BENCHMARK (BM_EditorFullPaint)->Unit (benchmark::kMillisecond);

int listenerCount (KSProcessor& processor)
{
    auto& model = processor.getManager();
    return model.getNumListeners() + processor.getPlayhead().listeners.size()
           + KSGlobalSettingsManager::getInstance().listeners.size() + model.getPopupController().listeners.size();
}

void BM_EditorOpenCloseCycles (benchmark::State& state)
{
    auto& processor = sharedProcessor();
    juce::Image image (juce::Image::ARGB, 1024, 768, true);
    long heapLeft = 0;
    int listenersLeft = 0;

    for (auto _ : state)
    {
        {
            auto warmUp = open (processor);
            paintInto (*warmUp, image);
            close (processor, warmUp);
        }

        // Posted calls and deferred deletions are run before each count, and the framework's
        // shared string pool (identifiers the image store's pictures add) is collected: it
        // collects itself only now and then.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        juce::StringPool::getGlobalPool().garbageCollect();
        const auto listenersBefore = listenerCount (processor);
        const auto heapBefore = (long) mallinfo2().uordblks;

        for (int i = 0; i < (int) state.range (0); ++i)
        {
            auto editor = open (processor);
            paintInto (*editor, image);
            close (processor, editor);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        juce::StringPool::getGlobalPool().garbageCollect();
        heapLeft = (long) mallinfo2().uordblks - heapBefore;
        listenersLeft = listenerCount (processor) - listenersBefore;
    }

    state.counters["heapBytesLeft"] = (double) heapLeft;
    state.counters["listenersLeft"] = listenersLeft;
}
BENCHMARK (BM_EditorOpenCloseCycles)->Unit (benchmark::kMillisecond)->Iterations (1)->Arg (100)->Arg (100);

// The same with the image store held (another editor open): the share of opening that is the
// store's loading of the embedded images.
void BM_EditorOpenWithStoreLoaded (benchmark::State& state)
{
    auto& processor = sharedProcessor();
    processor.getManager().setEditorSize (1024, 768, false);
    juce::Image image (juce::Image::ARGB, 1024, 768, true);
    KSImages::retain();

    for (auto _ : state)
    {
        auto editor = open (processor);
        paintInto (*editor, image);
        benchmark::DoNotOptimize (image.getPixelAt (512, 384));

        state.PauseTiming();
        close (processor, editor);
        state.ResumeTiming();
    }

    KSImages::release();
}
BENCHMARK (BM_EditorOpenWithStoreLoaded)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &sharedProcessor();
    return 0;
}
