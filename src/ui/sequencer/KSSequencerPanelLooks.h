#pragma once

/*  The looks the sequencer page owns and sets on its controls (KSSequencerLooks.h), under the
    names the page uses. RootScaleLAF stays qualified: the style row has a look of that name.
*/

#include "ui/sequencer/KSSequencerLooks.h"

using KSSequencerLooks::ExportAllButtonLAF;
using KSSequencerLooks::GategridRandomButtonLAF;
using KSSequencerLooks::GategridRangeSliderLAF;
using KSSequencerLooks::GategridRateComboLAF;
using KSSequencerLooks::GategridValueSliderLAF;
using KSSequencerLooks::LinkRandomizersButtonLAF;
using KSSequencerLooks::PitchRangeLockButtonLAF;
using KSSequencerLooks::SequencerTextButtonLAF;
