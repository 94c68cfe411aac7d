#pragma once

namespace miditest
{
    /** Counts the I/O calls the constructing thread makes while it lives: the files and
        folders it opens (open, openat, fopen, opendir and their 64-bit forms), the stat calls
        of JUCE's file checks, and write and send (a file, or the wake-up of JUCE's message
        queue). Other threads are not counted. OSTREL_TRACE_IO=1 prints each call.
    */
    class ScopedIoCount
    {
    public:
        ScopedIoCount() noexcept;
        ~ScopedIoCount();

        int count() const noexcept  { return calls; }

        ScopedIoCount (const ScopedIoCount&) = delete;
        ScopedIoCount& operator= (const ScopedIoCount&) = delete;

    private:
        int calls = 0;
        int* previous = nullptr;
    };
}
