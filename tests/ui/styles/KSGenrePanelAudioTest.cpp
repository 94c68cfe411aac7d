#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
    using A = KSEditorTestAccess;

    int countNoteOns (const juce::MidiBuffer& midi)
    {
        int count = 0;

        for (const auto metadata : midi)
            if (metadata.getMessage().isNoteOn())
                ++count;

        return count;
    }

    /** Blocks as a host renders them (the callback lock around each): the note-ons the
        lanes sent to the host and the loudest sample of the built-in instrument.
    */
    struct Rendered
    {
        int noteOns = 0;
        float peak = 0.0f;
        bool played() const noexcept  { return noteOns > 0 || peak > 0.0f; }
    };

    Rendered render (KSProcessor& processor, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        Rendered rendered;

        for (int i = 0; i < blocks; ++i)
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            midi.clear();
            processor.processBlock (buffer, midi);
            rendered.noteOns += countNoteOns (midi);
            rendered.peak = std::max (rendered.peak, buffer.getMagnitude (0, buffer.getNumSamples()));
        }

        return rendered;
    }
}

// The styles page's PREVIEW plays the selected lane through the processor while the host's
// transport stands still, and closing the page stops it.
TEST (KSGenrePanelAudio, thePreviewPlaysThroughTheProcessorUntilThePageCloses)
{
    editortest::EditorRig rig;
    rig.processor.prepareToPlay (48000.0, 512);
    auto& e = *rig.editor;
    auto& panel = A::styles (e);
    auto& header = A::header (e);

    // The selected lane plays a note on each of its first eight steps (the generated riff
    // may start late or be sparse).
    auto& lane = *rig.model().getSequencer (rig.model().getSelectedRiff());
    lane.clearNotes();

    for (std::uint8_t step = 0; step < 8; ++step)
        lane.appendNote (step, 1, (std::uint8_t) (60 + step), false, false, true);

    lane.setVolumeForAllSteps (100);

    // Two seconds of stopped transport: nothing plays.
    EXPECT_FALSE (render (rig.processor, 200).played());

    header.onStylesClicked();
    panel.getPreviewButton().triggerClick();
    editortest::pump (150);
    ASSERT_TRUE (panel.getPreviewButton().getToggleState());
    const auto previewed = render (rig.processor, 200);
    EXPECT_TRUE (previewed.played()) << previewed.noteOns << " note-ons, peak " << previewed.peak;

    header.onStylesClicked(); // closes the page
    EXPECT_EQ (rig.model().getPlayhead().previewRiff.load(), KSPlayhead::previewNone);
    render (rig.processor, 50); // the last note-offs and the instrument's release
    const auto after = render (rig.processor, 200);
    EXPECT_FALSE (after.played()) << after.noteOns << " note-ons, peak " << after.peak;
    rig.processor.releaseResources();
}

// The page's edits of the lanes (root, scale previews, SELECT, CANCEL) and its preview hold
// the callback lock only around the lanes' operations: an audio thread rendering blocks
// meanwhile never waits long for it.
TEST (KSGenrePanelAudio, thePagesLaneEditsKeepTheBlockWaitingBriefly)
{
    editortest::EditorRig rig;
    rig.processor.prepareToPlay (48000.0, 64);
    auto& e = *rig.editor;
    auto& panel = A::styles (e);
    auto& header = A::header (e);

    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    std::atomic<long long> longestWaitNs { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (running.load())
        {
            auto& lock = rig.processor.getCallbackLock();
            const auto start = std::chrono::steady_clock::now();
            lock.enter();
            const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
            longestWaitNs.store (std::max (longestWaitNs.load(), (long long) waited));
            midi.clear();
            rig.processor.processBlock (buffer, midi);
            lock.exit();
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    for (int round = 0; round < 5; ++round)
    {
        header.onStylesClicked();
        panel.getPreviewButton().triggerClick();
        panel.getRootCombo().setSelectedItemIndex ((round * 5) % 12, juce::sendNotificationSync);
        panel.getScaleButton().triggerClick();
        editortest::pump (20);

        auto& chooser = panel.getScaleChooser();
        chooser.getScaleGrid().getFactoryButton (round + 2).triggerClick();
        editortest::pump (20);
        chooser.getSelectButton().triggerClick();
        editortest::pump (20);
        panel.cancelButton->triggerClick();
        editortest::pump (20);
    }

    running = false;
    audio.join();
    rig.processor.releaseResources();

    EXPECT_GT (blocks.load(), 20);
    // A 64-sample block lasts 1.3 ms; a debug build's six-lane restore takes a fraction of it.
    EXPECT_LT (longestWaitNs.load(), 20'000'000LL) << "longest wait " << longestWaitNs.load() / 1000 << " us";
    RecordProperty ("longestWaitMicroseconds", (int) (longestWaitNs.load() / 1000));
    std::cout << "longest wait of a block: " << longestWaitNs.load() / 1000 << " us over " << blocks.load() << " blocks\n";
}
