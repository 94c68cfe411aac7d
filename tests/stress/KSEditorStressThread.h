#pragma once

// The stress test's editor thread: while the audio thread renders, it opens an editor on the
// processor, keeps it open for a few hundred milliseconds (painting it whole into an image
// now and then) and closes it again, over and over, as a host that opens and closes the
// plug-in's window would. Components belong to the message thread, so each step runs under
// a juce::MessageManagerLock (the stress test's message thread dispatches between its own
// edits, which is where the lock is granted); while the editor is open, the message thread's
// own edits and deliveries reach its listeners. The editor reads the
// model through getters and listeners only; the audio thread's own lock-wait measurement
// shows that none of this makes a block wait.
//
// Use (the stress executable links the ui layer and ostrel_resources):
//
//     KSEditorStressThread editors (processor);   // after the audio thread has started
//     editors.startThread();
//     ...
//     editors.stopThread (10000);                 // before the processor goes
//     editors.closeEditor();                      // on the message thread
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

    ~KSEditorStressThread() override
    {
        stopThread (10000);
        jassert (editor == nullptr);
    }

    int getCycles() const noexcept { return cycles.load(); }
    int getFailures() const noexcept { return failures.load(); }

    void run() override
    {
        juce::Random random (5);

        while (! threadShouldExit())
        {
            if (! withMessageManagerLock ([this] { openEditor(); }))
                break;

            // Open for a while, as a host's window stays open: the message thread's edits
            // and deliveries reach its listeners meanwhile, and it is painted now and then.
            for (int i = 2 + random.nextInt (6); --i >= 0 && ! threadShouldExit();)
            {
                wait (60);

                if (! withMessageManagerLock ([this] { paintEditor(); }))
                    break;
            }

            if (! withMessageManagerLock ([this] { closeEditor(); }))
                break;

            // Leave the message thread most of its time for its own edits and deliveries.
            wait (100);
        }
    }

    /** Closes an editor left open when the thread stopped; on the message thread, after
        stopThread().
    */
    void closeEditor()
    {
        if (editor == nullptr)
            return;

        processor.editorBeingDeleted (editor.get());
        editor.reset();
        ++cycles;
    }

private:
    template <typename Work>
    bool withMessageManagerLock (Work&& work)
    {
        const juce::MessageManagerLock lock (this);

        if (! lock.lockWasGained())
            return false;

        work();
        return true;
    }

    void openEditor()
    {
        // A size of the model's (a state the message thread loaded may have set any).
        editor.reset (processor.createEditorIfNeeded());

        if (editor == nullptr)
        {
            ++failures;
            return;
        }

        // Shown as a host shows it without a display: visible, with its timers and
        // listeners running, painted into an image.
        editor->setVisible (true);
        paintEditor();
    }

    void paintEditor()
    {
        if (editor == nullptr)
            return;

        if (image.getWidth() != editor->getWidth() || image.getHeight() != editor->getHeight())
            image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    KSProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image image { juce::Image::ARGB, 1024, 768, true };
    std::atomic<int> cycles { 0 }, failures { 0 };
};
