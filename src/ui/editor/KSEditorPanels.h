#pragma once

/*  The panels the editor builds, one include each. */

#include "ui/editor/KSBottomPanel.h"        // performance panel
#include "ui/editor/KSControlPanel.h"       // dice and mode controls
#include "ui/editor/KSHeaderPanel.h"        // top bar
#include "ui/editor/KSInfoPanel.h"          // extra panel info
#include "ui/editor/KSPopupComponent.h"     // message popups
#include "ui/editor/KSWarningComponent.h"   // fading generation warning
#include "ui/library/KSLibraryPanel.h"      // extra panel library
#include "ui/look/KSAnimator.h"             // the fades around the styles panel
#include "ui/look/KSMidiMappingPanel.h"     // MIDI-learn overlay
#include "ui/look/OverlayBackdrop.h"        // layer behind the piano-roll panel
#include "ui/pianoroll/KSRiffViewOverlay.h" // piano-roll panel
#include "ui/sequencer/KSSequencerPanel.h"  // main editing page
#include "ui/settings/KSSettingsPanel.h"    // extra panel settings
#include "ui/styles/KSGenrePanel.h"         // extra panel styles
