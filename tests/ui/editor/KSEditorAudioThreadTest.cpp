#include "EditorTestSupport.h"
#include "stress/KSEditorStressThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Editors opened, painted in full and closed on the message thread while an audio thread
// renders the processor's blocks as a host does (the callback lock around each block): the
// editor only reads the model, so the block never finds the lock held by it; when it does
// find it held the wait stays under 100 us.
TEST (KSEditorAudioThread, openingAndPaintingEditorsNeverMakesTheBlockWait)
{
    KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    processor.prepareToPlay (48000.0, 64);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 }, lockBusy { 0 };
    std::atomic<long long> longestWaitNs { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (running.load())
        {
            auto& lock = processor.getCallbackLock();

            if (! lock.tryEnter())
            {
                ++lockBusy;
                const auto start = std::chrono::steady_clock::now();
                lock.enter();
                const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
                longestWaitNs.store (std::max (longestWaitNs.load(), (long long) waited));
            }

            midi.clear();
            processor.processBlock (buffer, midi);
            lock.exit();
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    juce::Image image (juce::Image::ARGB, 1024, 768, true);

    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        for (int paint = 0; paint < 3; ++paint)
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        processor.editorBeingDeleted (editor.get());
    }

    running.store (false);
    audio.join();
    processor.releaseResources();

    EXPECT_GT (blocks.load(), 20);
    EXPECT_LT (longestWaitNs.load(), 100'000) << lockBusy.load() << " blocks found the lock held";
}

// The stress test's editor thread: its cycles run under the message manager's lock while the
// message thread dispatches.
TEST (KSEditorAudioThread, theStressTestsEditorThreadOpensPaintsAndClosesEditors)
{
    KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    KSEditorStressThread editors (processor);
    editors.startThread();

    for (int i = 0; i < 200 && editors.getCycles() < 3; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    editors.stopThread (10000);
    EXPECT_GE (editors.getCycles(), 3);
    EXPECT_EQ (editors.getFailures(), 0);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}
