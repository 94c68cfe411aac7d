#pragma once

#include "model/sequencer/KSPresetContent.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

/** The content of a list of presets (the smart list), read from the preset folder ahead of
    time so that the randomisers that draw from it never touch a file.

    The randomisers run under a lane lock and, for MIDI-mapped commands, on the audio thread,
    where no file may be opened. So the owner of the list calls load() (message or background
    thread, no lane lock held) whenever the list changes; the randomisers only take the list
    in memory with getContent(), which neither reads a file nor waits.

    A preset name is a path below the preset folder without its extension ("User/Acid Line"
    is the file "User/Acid Line.ksp"); a name that would lead outside the folder is refused
    and never opened.
*/
class KSPresetContentCache
{
public:
    static constexpr const char* presetExtension = ".ksp";

    explicit KSPresetContentCache (const juce::File& presetFolder);

    /** The file of a named preset inside folder, or nothing when the name is empty, absolute,
        or leads out of the folder (through "..", a drive or a leading separator). Pure.
    */
    static std::optional<juce::File> getPresetFile (const juce::File& folder, const juce::String& name);

    const juce::File& getPresetFolder() const noexcept  { return presetFolder; }

    /** Reads the named presets' files and makes them the content, in the order given, all at
        once. A refused name or a file that cannot be read is left out and named in the
        failed result; the others are still taken. Reads files: message or background thread,
        never under a lane lock.
    */
    juce::Result load (const juce::StringArray& names);

    /** Makes presets already in memory the content (a library that holds them, tests). Any
        thread.
    */
    void setContent (KSPresetContentList presets);

    /** The current content (never null; empty before the first load). Any thread, also the
        audio thread under a lane lock: it reads no file and waits at most for another
        thread's pointer exchange.
    */
    std::shared_ptr<const KSPresetContentList> getContent() const noexcept;

private:
    const juce::File presetFolder;
    std::atomic<std::shared_ptr<const KSPresetContentList>> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPresetContentCache)
};
