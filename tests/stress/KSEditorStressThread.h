#pragma once

// The stress test's editor thread: while the audio thread renders, it opens an editor on the
// processor and closes it again, over and over, as a host that opens and closes the plug-in's
// window would. Two kinds of cycle take turns:
//  - from this thread under a juce::MessageManagerLock (the stress test's message thread
//    dispatches between its own edits, which is where the lock is granted): the editor is
//    built, painted whole into an image and destroyed;
//  - on the message thread itself, posted there: the editor is built and, while it is open, a
//    user edits through the model's setters as its controls do (the lanes' bend and density
//    amounts, which the piano roll listens to, and the gategrid's play mode), then it is
//    destroyed. Only on the message thread are the editor's listeners called inside the
//    setter, so only this cycle puts the editor's listeners in the setters' lock order.
// The editor reads the model through getters and listeners only; the audio thread's own
// lock-wait measurement shows that none of this makes a block wait.
//
// Use (the stress executable links the ui layer and ostrel_resources):
//
//     KSEditorStressThread editors (processor);   // after the audio thread has started
//     editors.startThread();
//     ...
//     editors.stopThread (10000);                 // before the processor goes
//     // editors.getCycles() > 0, editors.getFailures() == 0

#include "audio/KSProcessor.h"
#include "model/KSManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <random>

class KSEditorStressThread final : public juce::Thread
{
public:
    explicit KSEditorStressThread (KSProcessor& processorToOpen)
        : juce::Thread ("stress editor"), processor (processorToOpen)
    {
    }

    ~KSEditorStressThread() override { stopThread (10000); }

    int getCycles() const noexcept { return cycles.load(); }
    int getFailures() const noexcept { return failures.load(); }

    void run() override
    {
        juce::Image image (juce::Image::ARGB, 1024, 768, true);

        for (std::uint64_t cycle = 0; ! threadShouldExit(); ++cycle)
        {
            if (cycle % 2 == 1)
            {
                editOnTheMessageThread();
            }
            else
            {
                const juce::MessageManagerLock lock (this);

                if (! lock.lockWasGained())
                    break;

                // A size of the model's (a state the message thread loaded may have set any).
                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

                if (editor == nullptr)
                {
                    ++failures;
                }
                else
                {
                    if (image.getWidth() != editor->getWidth() || image.getHeight() != editor->getHeight())
                        image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

                    // Shown as a host shows it without a display: visible, painted into an
                    // image. It is built, shown and destroyed within one hold of the lock:
                    // kept open across the message thread's deliveries, an editor under
                    // ThreadSanitizer repaints too slowly to keep up with the notifications
                    // the audio thread posts, and the delivery never ends.
                    editor->setVisible (true);

                    {
                        juce::Graphics g (image);
                        editor->paintEntireComponent (g, true);
                    }

                    processor.editorBeingDeleted (editor.get());
                    editor.reset();
                    ++cycles;
                }
            }

            // Leave the message thread most of its time for its own edits and deliveries.
            wait (150);
        }
    }

private:
    /** Posts one open-edit-close cycle to the message thread and waits for its end (or for
        this thread's stop: the message thread stops dispatching before it stops this thread).
    */
    void editOnTheMessageThread()
    {
        struct Job
        {
            juce::WaitableEvent done;
            std::atomic<bool> abandoned { false };
        };

        auto job = std::make_shared<Job>();
        juce::MessageManager::callAsync ([this, job]
                                         {
                                             if (! job->abandoned.load())
                                                 openEditAndClose();
                                             job->done.signal(); });

        while (! job->done.wait (50))
        {
            if (threadShouldExit())
            {
                job->abandoned = true;
                return;
            }
        }
    }

    /** On the message thread: an editor open while its user edits. */
    void openEditAndClose()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        if (editor == nullptr)
        {
            ++failures;
            return;
        }

        editor->setVisible (true);

        auto& model = processor.getManager();

        for (int edit = 0; edit < 8; ++edit)
        {
            auto& dice = model.getSequencer (static_cast<std::uint8_t> (random() % KSManager::numSequencers))->getDice();
            dice.setBendStepsPercent (static_cast<std::uint8_t> (random() % 101));
            dice.setDensityStepsPercent (static_cast<std::uint8_t> (random() % 101));
        }

        model.setGategridPlayMode (random() % 2 == 0 ? KSManager::GategridMode::poly : KSManager::GategridMode::mono);

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        ++cycles;
    }

    KSProcessor& processor;
    std::mt19937 random { 4 };
    std::atomic<int> cycles { 0 }, failures { 0 };
};
