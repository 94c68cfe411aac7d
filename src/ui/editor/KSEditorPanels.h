#pragma once

/*  The panels the editor builds, one line each. A panel that is not built yet is a stand-in
    (KSStandInPanel.h) of the least form the editor needs, at the real panel's bounds and place
    among the editor's children. Swapping in the real panel is one change here: the alias line
    becomes the include of the panel's own header (the real class has the stand-in's name and
    the members and constructor arguments the editor uses), and the stand-in's part of
    KSStandInPanel.* can go.
*/

#include "ui/editor/KSStandInPanel.h"

using KSHeaderPanel = KSStandIn::HeaderPanel;           // top bar
using KSControlPanel = KSStandIn::ControlPanel;         // dice and mode controls
using KSSequencerPanel = KSStandIn::SequencerPanel;     // main editing page
using KSBottomPanel = KSStandIn::BottomPanel;           // performance panel
#include "ui/settings/KSSettingsPanel.h"                // extra panel settings
using KSInfoPanel = KSStandIn::InfoPanel;               // extra panel info
using KSMidiMappingPanel = KSStandIn::MidiMappingPanel; // MIDI-learn overlay
using OverlayBackdrop = KSStandIn::OverlayBackdrop;     // layer behind the piano-roll panel
using KSRiffViewOverlay = KSStandIn::RiffViewOverlay;   // piano-roll panel
using KSLibraryPanel = KSStandIn::LibraryPanel;         // extra panel library
using KSGenrePanel = KSStandIn::GenrePanel;             // extra panel styles
using KSPopupComponent = KSStandIn::PopupComponent;     // message popups
using KSWarningComponent = KSStandIn::WarningComponent; // fading generation warning
using KSAnimator = KSStandIn::Animator;                 // the fades around the styles panel
