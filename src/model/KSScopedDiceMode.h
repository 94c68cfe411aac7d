#pragma once

#include "model/KSManager.h"

/** Sets the model's dice mode for its scope and puts the previous one back on every way out,
    exceptions included (a remix that runs its lanes in remix mode, whatever the user chose).
    The thread that may set the dice mode.
*/
class KSScopedDiceMode
{
public:
    KSScopedDiceMode (KSManager& m, KSDiceMode mode) : model (m), previous (m.getDiceMode())  { model.setDiceMode (mode); }
    ~KSScopedDiceMode()                                                                     { model.setDiceMode (previous); }

private:
    KSManager& model;
    const KSDiceMode previous;

    JUCE_DECLARE_NON_COPYABLE (KSScopedDiceMode)
};
