#include "model/KSManager.h"

// The gategrid settings of the central model.

void KSManager::setGategridPlayMode (GategridMode mode)
{
    if (gategridMode.exchange (mode) == mode)
        return;

    // Entering mono mode also applies the mono rule to every block column
    // (enforceMonoForBlock for blocks 0 to numGategridBlocks - 1, no preferred lane), once
    // the lanes keep their gategrid block locks and the gategrid operations exist.

    listeners.call (&Listener::gategridModeChanged, mode);
    markHostStateChanged();
}

void KSManager::setGategridComplexity (GategridComplexity complexity)
{
    if (gategridComplexity.exchange (complexity) == complexity)
        return;

    listeners.call (&Listener::gategridComplexityChanged, complexity);
    markHostStateChanged();
}
