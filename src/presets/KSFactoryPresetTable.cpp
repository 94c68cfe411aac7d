#include "presets/KSFactoryPresetTable.h"

namespace
{
    /** The program's table while no factory presets are built in: no entries. */
    class EmptyFactoryPresetTable final : public KSFactoryPresetTable
    {
    public:
        int getNumEntries() const override                        { return 0; }
        juce::String getResourceName (int) const override         { return {}; }
        juce::String getOriginalFilename (int) const override     { return {}; }

        const void* getNamedResource (const juce::String&, int& dataSizeInBytes) const override
        {
            dataSizeInBytes = 0;
            return nullptr;
        }
    };
}

const KSFactoryPresetTable& KSFactoryPresetTable::getEmbedded()
{
    static const EmptyFactoryPresetTable table;
    return table;
}
