// The editor's costs (release build, headless, on the message thread):
//
//   BM_EditorOpen            construction, first layout and first paint of a 1024 x 768
//                            editor into an image; goal under 150 ms
//   BM_EditorFullPaint       one full paint of an open 1024 x 768 editor into an image;
//                            goal under 8 ms
//   BM_EditorOpenCloseCycles 100 opens and closes on one processor; counters
//                            "heapBytesLeft" (heap in use after the cycles minus before,
//                            after one warm-up cycle) and "listenersLeft" (model, playhead,
//                            settings and popup listeners left behind): both goal 0

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "model/KSGlobalSettingsManager.h"
#include "model/KSPopupController.h"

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

        const auto listenersBefore = listenerCount (processor);
        const auto heapBefore = (long) mallinfo2().uordblks;

        for (int i = 0; i < 100; ++i)
        {
            auto editor = open (processor);
            paintInto (*editor, image);
            close (processor, editor);
        }

        heapLeft = (long) mallinfo2().uordblks - heapBefore;
        listenersLeft = listenerCount (processor) - listenersBefore;
    }

    state.counters["heapBytesLeft"] = (double) heapLeft;
    state.counters["listenersLeft"] = listenersLeft;
}
BENCHMARK (BM_EditorOpenCloseCycles)->Unit (benchmark::kMillisecond)->Iterations (1);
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
