#include "model/sequencer/KSUserScaleLookup.h"

#include <atomic>

namespace
{
    std::atomic<const KSUserScaleLookup*> registeredLookup { nullptr };
}

const KSUserScaleLookup* KSUserScaleLookup::getInstance() noexcept
{
    return registeredLookup.load();
}

void KSUserScaleLookup::setInstance (const KSUserScaleLookup* lookup) noexcept
{
    registeredLookup.store (lookup);
}
