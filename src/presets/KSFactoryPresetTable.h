#pragma once

#include <juce_core/juce_core.h>

/**
    The table of factory presets built into the program, as the preset library installs
    them into its "Factory" folder: entry i has a resource name (the lookup key), the file
    name it is installed under (such as "Acid Line.ksp") and the file's bytes.

    The embedded table lives above the model: the factory presets are made at build time by
    a program that links the model, so the model cannot link them itself. The object that
    holds them (src/resources/KSEmbeddedFactoryPresetTable.cpp, target ostrel_factory_presets,
    linked into the deliverables and the tests that install factory presets) registers its
    table with setEmbedded() from a static initialiser; without it getEmbedded() is an empty
    table. Tests install presets through their own table.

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

    /** The table built into the program: the one given to setEmbedded(), or an empty table. */
    static const KSFactoryPresetTable& getEmbedded();

    /** Makes table the one getEmbedded() returns from then on (null: the empty table again).
        The embedded presets call it from a static initialiser, before main() or the plug-in's
        entry point; the table must outlive every model. Any thread.
    */
    static void setEmbedded (const KSFactoryPresetTable* table) noexcept;
};
