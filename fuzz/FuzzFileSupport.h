#pragma once

// What the fuzz targets that read a file of the storage folder share.

#include "model/KSStorage.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdlib>

namespace fuzzfile
{
    /** A new temporary folder as the process's storage folder (never the home folder's), and
        the calling thread as JUCE's message thread. Call once, before anything reads storage.
    */
    inline juce::File useTemporaryStorage (const char* name)
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, {}, false);
        root.createDirectory();
        ::setenv (KSStorage::storageRootVariable, root.getFullPathName().toRawUTF8(), 1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        return root;
    }

    /** Makes the file hold the input; false for an empty input, which no file can stand for
        (File::replaceWithData removes the file instead).
    */
    inline bool write (const juce::File& file, const std::uint8_t* data, std::size_t size)
    {
        return size > 0 && file.replaceWithData (data, size);
    }

    /** Whether the file holds exactly these bytes. */
    inline bool holds (const juce::File& file, const std::uint8_t* data, std::size_t size)
    {
        juce::MemoryBlock bytes;
        return file.loadFileAsData (bytes) && bytes == juce::MemoryBlock (data, size);
    }

    /** Delivers what the code under test posted to the message thread. */
    inline void deliverMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    }
}
