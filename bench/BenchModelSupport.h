#pragma once

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/KSStorage.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

/** What the benches that build a central model share. */
namespace benchsupport
{
    /** The processor as the playhead and the model see it: one callback lock, nothing told. */
    class ProcessorSide : public KSPlayhead::Owner, public KSManager::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return lock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }
        const juce::CriticalSection& getCallbackLock() const noexcept override  { return lock; }
        void markHostStateChanged() override                                    {}

        juce::CriticalSection lock;
    };

    /** Makes the calling thread the message thread and points the process's storage at a
        new temporary folder, unless an earlier bench of the run has done so (the storage is
        fixed at its first use).
    */
    inline void prepareModelProcess (const juce::String& folderName)
    {
        static const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getNonexistentChildFile (folderName, {}, false);
        root.createDirectory();
        ::setenv (KSStorage::storageRootVariable, root.getFullPathName().toRawUTF8(), 0);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }
}
