#pragma once

/*  The panels the editor builds, one line each. A panel that is not built yet is a stand-in
    (KSStandInPanel.h) of the least form the editor needs, at the real panel's bounds and place
    among the editor's children. Swapping in the real panel is one change here: the alias line
    becomes the include of the panel's own header (the real class has the stand-in's name and
    the members and constructor arguments the editor uses), and the stand-in's part of
    KSStandInPanel.* can go.
*/

#include "ui/editor/KSStandInPanel.h"

#include "ui/editor/KSAnimator.h"         // the fades around the styles panel
#include "ui/editor/KSBottomPanel.h"       // performance panel
#include "ui/editor/KSControlPanel.h"      // dice and mode controls
#include "ui/editor/KSHeaderPanel.h"       // top bar
#include "ui/editor/KSInfoPanel.h"        // extra panel info
#include "ui/editor/KSMidiMappingPanel.h" // MIDI-learn overlay
#include "ui/editor/KSPopupComponent.h"   // message popups
#include "ui/editor/KSWarningComponent.h" // fading generation warning
#include "ui/editor/OverlayBackdrop.h"    // layer behind the piano-roll panel
#include "ui/library/KSLibraryPanel.h"    // extra panel library
#include "ui/pianoroll/KSRiffViewOverlay.h" // piano-roll panel
#include "ui/settings/KSSettingsPanel.h"  // extra panel settings
#include "ui/styles/KSGenrePanel.h"       // extra panel styles

using KSSequencerPanel = KSStandIn::SequencerPanel;     // main editing page
