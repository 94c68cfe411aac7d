#include "presets/KSFactoryPresetTable.h"

#include <atomic>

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

    // Constant-initialised, so a registration from another file's static initialiser finds
    // it ready whatever order the initialisers run in.
    std::atomic<const KSFactoryPresetTable*> registeredTable { nullptr };
}

void KSFactoryPresetTable::setEmbedded (const KSFactoryPresetTable* table) noexcept
{
    registeredTable.store (table);
}

const KSFactoryPresetTable& KSFactoryPresetTable::getEmbedded()
{
    if (const auto* table = registeredTable.load())
        return *table;

    static const EmptyFactoryPresetTable empty;
    return empty;
}
