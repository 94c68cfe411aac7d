#include "generation/Ostrel4LeadArpScaleIntervals.h"

#include "model/sequencer/KSGlobal.h"

KSScratchVector<int> leadArpScaleIntervalsFromScaleId (std::uint16_t scaleId)
{
    // Searched by id in table order rather than indexed, so the lookup stays right even if
    // the table's order and ids ever part.
    for (const auto& scale : KSGlobal::factoryScales)
    {
        if (scale.id == scaleId)
            return { scale.notes.begin(), scale.notes.end() };   // std::set: ascending
    }

    return { 0, 2, 3, 5, 7, 8, 10 };
}
