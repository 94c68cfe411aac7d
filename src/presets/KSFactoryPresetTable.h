#pragma once

#include <juce_core/juce_core.h>

/**
    The table of factory presets built into the program, as the preset library installs
    them into its "Factory" folder: entry i has a resource name (the lookup key), the file
    name it is installed under (such as "Acid Line.ksp") and the file's bytes.

    The embedded table comes with the program's binary resources; until they are part of the
    build, getEmbedded() is an empty table. Tests install presets through their own table.

    Implementations are immutable after construction: any thread may read them.
*/
class KSFactoryPresetTable
{
public:
    virtual ~KSFactoryPresetTable() = default;

    /** The number of entries. */
    virtual int getNumEntries() const = 0;

    /** Entry index's resource name, the key getNamedResource() takes; empty past the end. */
    virtual juce::String getResourceName (int index) const = 0;

    /** Entry index's file name in the factory folder, with its extension; empty past the end. */
    virtual juce::String getOriginalFilename (int index) const = 0;

    /** The bytes of the resource with that name, or null (size 0) when there is none. The
        bytes live as long as the table.
    */
    virtual const void* getNamedResource (const juce::String& resourceName, int& dataSizeInBytes) const = 0;

    /** The table built into the program. */
    static const KSFactoryPresetTable& getEmbedded();
};
