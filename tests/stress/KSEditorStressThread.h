#pragma once

// The stress test's editor thread: while the audio thread renders, it opens an editor on the
// processor, paints it whole into an image and closes it again, over and over, as a host
// that opens and closes the plug-in's window would. Components belong to the message thread,
// so each cycle runs under a juce::MessageManagerLock (the stress test's message thread
// dispatches between its own edits, which is where the lock is granted). The editor reads the
// model through getters and listeners only; the audio thread's own lock-wait measurement
// shows that none of this makes a block wait.
//
// Use (the stress executable links the ui layer and ostrel_resources):
//
//     KSEditorStressThread editors (processor);   // after the audio thread has started
//     editors.startThread();
//     ...
//     editors.stopThread (10000);                 // before the processor goes
//     // editors.getCycles() > 0, editors.getFailures() == 0

#include "audio/KSProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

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

        while (! threadShouldExit())
        {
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
    KSProcessor& processor;
    std::atomic<int> cycles { 0 }, failures { 0 };
};
