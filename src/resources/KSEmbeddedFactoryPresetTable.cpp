#include "KSBinaryDataFactoryPresets.h"
#include "presets/KSFactoryPresetTable.h"

// The factory presets built into the program (KSBinaryDataFactoryPresets, made at build time
// by ks_factory_preset_maker) as the preset library reads them. Linking this object (target
// ostrel_factory_presets) makes them KSFactoryPresetTable::getEmbedded(): its static
// initialiser registers the table before main() or the plug-in's entry point runs.

namespace
{
    class EmbeddedFactoryPresetTable final : public KSFactoryPresetTable
    {
    public:
        int getNumEntries() const override
        {
            return KSBinaryDataFactoryPresets::namedResourceListSize;
        }

        juce::String getResourceName (int index) const override
        {
            return isIndex (index) ? juce::String::fromUTF8 (KSBinaryDataFactoryPresets::namedResourceList[index]) : juce::String();
        }

        juce::String getOriginalFilename (int index) const override
        {
            return isIndex (index) ? juce::String::fromUTF8 (KSBinaryDataFactoryPresets::originalFilenames[index]) : juce::String();
        }

        const void* getNamedResource (const juce::String& resourceName, int& dataSizeInBytes) const override
        {
            return KSBinaryDataFactoryPresets::getNamedResource (resourceName.toRawUTF8(), dataSizeInBytes);
        }

    private:
        static bool isIndex (int index) noexcept
        {
            return index >= 0 && index < KSBinaryDataFactoryPresets::namedResourceListSize;
        }
    };

    const EmbeddedFactoryPresetTable embeddedTable;

    struct Registration
    {
        Registration() noexcept   { KSFactoryPresetTable::setEmbedded (&embeddedTable); }
    };

    const Registration registration;
}
