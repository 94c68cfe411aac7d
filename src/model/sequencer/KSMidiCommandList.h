/*
 * Maps between a command's identifier text, its stored 32-bit id and its row in one constant
 * table. Two linear searches read the table: one goes from id to row, for callers that need the
 * row's label or its keyMappable flag, the other from text to id. Each has its own failure value,
 * numMidiCommands for a row and noMidiCommand for an id, which the caller must test before using
 * the result. The compile-time lookup wraps the text search and turns its failure value into a
 * build error. Nothing here is written after compilation, so no locking or order of calls is
 * needed.
 */
#pragma once

#include "model/sequencer/KSMidiCommandId.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

/** One command that a MIDI note or controller can be bound to. */
struct KSMidiCommand
{
    /** makeMidiCommandId (identifier), stored as the number. */
    KSMidiCommandId id;
    /** The stable identifier ("riff-1-solo"); ASCII. */
    const char* identifier;
    /** The label the settings page and the learn boxes show; ASCII. */
    const char* displayName;
    /** A note may trigger the command; when false only a controller can be bound to it. */
    bool keyMappable;
};

/** The id that stands for "no command"; no identifier of the list hashes to it. */
inline constexpr KSMidiCommandId noMidiCommand = 0xffffffffu;

/** The number of commands of the list. */
inline constexpr std::size_t numMidiCommands = 220;

/** The fixed list of every mappable command, in the order the settings page lists them and
    the mapping clears them. It is the one table command ids come from: code that names a
    command writes midiCommandIdOf ("shuffle"), which fails to compile for a name that is not
    here. The ids are stored numbers so that a change of an identifier cannot silently move a
    stored binding; the tests check each against the hash of its identifier.

    Header-only and constexpr, so that the lanes (which push their host parameters by command
    id) can use it below the layer of the MIDI mapping. Read-only; any thread.
*/
inline constexpr std::array<KSMidiCommand, numMidiCommands> midiCommandList { {
    /*   0 */ { 0x0a24e631u, "trigger-mode", "Trigger Mode", false },
    /*   1 */ { 0x402f9f33u, "trigger-hold", "Trigger Hold", false },
    /*   2 */ { 0x78467ffeu, "dice-mode", "Dice Mode", false },
    /*   3 */ { 0x0b75136au, "global-dice", "Global Dice", true },
    /*   4 */ { 0x6fa3391fu, "infinity-mode", "Infinity Mode", false },
    /*   5 */ { 0xccc782e0u, "infinity-counter", "Infinity Counter", false },
    /*   6 */ { 0x6685d0aeu, "infinity-active", "Infinity Active", true },
    /*   7 */ { 0x7d530a29u, "mode-pitch", "Mode: Pitch", true },
    /*   8 */ { 0x1f5f6bebu, "mode-pitch-randomize", "Randomize Pitch", true },
    /*   9 */ { 0x8d3c95fbu, "mode-pitch-reset", "Reset Pitch", true },
    /*  10 */ { 0x768f14abu, "mode-pitch-enable", "Enable Pitch", true },
    /*  11 */ { 0x75add0e5u, "mode-duration", "Mode: Duration", true },
    /*  12 */ { 0xc3f1a807u, "mode-duration-randomize", "Randomize Duration", true },
    /*  13 */ { 0x17fc8ec7u, "mode-duration-reset", "Reset Duration", true },
    /*  14 */ { 0xba2f6f97u, "mode-duration-enable", "Enable Duration", true },
    /*  15 */ { 0x3f7fbae7u, "mode-volume", "Mode: Volume", true },
    /*  16 */ { 0x98be0991u, "mode-volume-randomize", "Randomize Volume", true },
    /*  17 */ { 0x1bad5271u, "mode-volume-reset", "Reset Volume", true },
    /*  18 */ { 0x816f2b5du, "mode-volume-enable", "Enable Volume", true },
    /*  19 */ { 0x207799e3u, "mode-density", "Mode: Density", true },
    /*  20 */ { 0x7aab1c4du, "mode-density-randomize", "Randomize Density", true },
    /*  21 */ { 0x665fed2du, "mode-density-reset", "Reset Density", true },
    /*  22 */ { 0xe4f7a799u, "mode-density-enable", "Enable Density", true },
    /*  23 */ { 0x82925062u, "mode-bend", "Mode: Bend", true },
    /*  24 */ { 0x7c19ed74u, "mode-bend-randomize", "Randomize Bend", true },
    /*  25 */ { 0x31e5dca8u, "mode-bend-reset", "Reset Bend", true },
    /*  26 */ { 0xb41d0e86u, "mode-bend-enable", "Enable Bend", true },
    /*  27 */ { 0x28a1deecu, "mode-pitch-complexity", "Complexity", false },
    /*  28 */ { 0xb5db33bfu, "mode-pitch-repeat-notes", "Repeat Notes", false },
    /*  29 */ { 0x8888f878u, "mode-pitch-range-start", "Pitch Range Start", false },
    /*  30 */ { 0x46f509e9u, "mode-pitch-range-end", "Pitch Range End", false },
    /*  31 */ { 0xd138eeb7u, "mode-duration-adjust", "Adjust Duration", false },
    /*  32 */ { 0x573f608eu, "mode-duration-staccato-notes", "Staccato Notes", false },
    /*  33 */ { 0xd4e29c8au, "mode-duration-legato-notes", "Legato Notes", false },
    /*  34 */ { 0x4c6137c8u, "mode-duration-staccato-all", "Staccato All Notes", true },
    /*  35 */ { 0x36ddb184u, "mode-duration-legato-all", "Legato All Notes", true },
    /*  36 */ { 0x9368d09cu, "mode-duration-range-start", "Duration Range Start", false },
    /*  37 */ { 0xc64c9c85u, "mode-duration-range-end", "Duration Range End", false },
    /*  38 */ { 0x4b230465u, "mode-volume-adjust", "Adjust Volume", false },
    /*  39 */ { 0xaef1210bu, "mode-volume-full-range", "Volume Full Range", false },
    /*  40 */ { 0xbcd8880au, "mode-volume-range-start", "Volume Range Start", false },
    /*  41 */ { 0x16ec605fu, "mode-volume-range-end", "Volume Range End", false },
    /*  42 */ { 0x6c9b81b9u, "mode-density-adjust", "Adjust Density", false },
    /*  43 */ { 0xb47cdf8du, "mode-density-note-amount", "Density Note Amount", false },
    /*  44 */ { 0xd4576e36u, "mode-density-bypass", "Density Bypass", false },
    /*  45 */ { 0xa1d76d5eu, "mode-density-range-start", "Density Range Start", false },
    /*  46 */ { 0xb4e4876bu, "mode-density-range-end", "Density Range End", false },
    /*  47 */ { 0x85bdf914u, "mode-bend-note-amount", "Bend Note Amount", false },
    /*  48 */ { 0x82359555u, "mode-bend-bypass", "Bend Bypass", false },
    /*  49 */ { 0x6464c75fu, "mode-bend-range-start", "Bend Range Start", false },
    /*  50 */ { 0x5208d42au, "mode-bend-range-end", "Bend Range End", false },
    /*  51 */ { 0x2680ce2bu, "reset-all-modes", "Reset All Modes", true },
    /*  52 */ { 0xf40c9524u, "scale-root", "Scale Root", false },
    /*  53 */ { 0x518cd83cu, "scale-type", "Scale Type", false },
    /*  54 */ { 0xfb8bc804u, "quantization", "Quantization", false },
    /*  55 */ { 0x2c35b134u, "steps", "Steps", false },
    /*  56 */ { 0xafd03363u, "motion-direction", "Motion Direction", false },
    /*  57 */ { 0x790c294eu, "shuffle", "Shuffle", false },
    /*  58 */ { 0x95480ae5u, "root-notes", "Root Notes", false },
    /*  59 */ { 0x30555aacu, "note-length", "Note Length", false },
    /*  60 */ { 0xe4270858u, "rearrange", "Rearrange", true },
    /*  61 */ { 0x21506c05u, "reverse", "Reverse", true },
    /*  62 */ { 0x51a62c42u, "step-range-start", "Step Range Start", false },
    /*  63 */ { 0xa7cffe87u, "step-range-end", "Step Range End", false },
    /*  64 */ { 0x5449f027u, "all-sequencers-mode", "All Sequencers Mode", false },
    /*  65 */ { 0xf7837c75u, "riff-1-select", "Select Riff 1", true },
    /*  66 */ { 0x952a107eu, "riff-2-select", "Select Riff 2", true },
    /*  67 */ { 0x54ef9253u, "riff-3-select", "Select Riff 3", true },
    /*  68 */ { 0x52e26e94u, "riff-4-select", "Select Riff 4", true },
    /*  69 */ { 0xe0b77359u, "riff-5-select", "Select Riff 5", true },
    /*  70 */ { 0xe493a9d2u, "riff-6-select", "Select Riff 6", true },
    /*  71 */ { 0xa2c1d7b2u, "riff-1-solo", "Solo Riff 1", true },
    /*  72 */ { 0xd8c693d1u, "riff-2-solo", "Solo Riff 2", true },
    /*  73 */ { 0x0af7f194u, "riff-3-solo", "Solo Riff 3", true },
    /*  74 */ { 0x6b581763u, "riff-4-solo", "Solo Riff 4", true },
    /*  75 */ { 0xf66a694eu, "riff-5-solo", "Solo Riff 5", true },
    /*  76 */ { 0xa5f1de4du, "riff-6-solo", "Solo Riff 6", true },
    /*  77 */ { 0x6552eb3cu, "riff-1-mute", "Mute Riff 1", true },
    /*  78 */ { 0xe6338ad7u, "riff-2-mute", "Mute Riff 2", true },
    /*  79 */ { 0x688fb2dau, "riff-3-mute", "Mute Riff 3", true },
    /*  80 */ { 0x46d95395u, "riff-4-mute", "Mute Riff 4", true },
    /*  81 */ { 0x96538830u, "riff-5-mute", "Mute Riff 5", true },
    /*  82 */ { 0xa9b576cbu, "riff-6-mute", "Mute Riff 6", true },
    /*  83 */ { 0x7acd8da1u, "riff-1-link", "Link Riff 1", true },
    /*  84 */ { 0x0397639eu, "riff-2-link", "Link Riff 2", true },
    /*  85 */ { 0x58dd7167u, "riff-3-link", "Link Riff 3", true },
    /*  86 */ { 0xf3cc11fcu, "riff-4-link", "Link Riff 4", true },
    /*  87 */ { 0xd176ed55u, "riff-5-link", "Link Riff 5", true },
    /*  88 */ { 0x6c6bd7c2u, "riff-6-link", "Link Riff 6", true },
    /*  89 */ { 0x3e01e1cau, "riff-1-lock", "Lock Riff 1", true },
    /*  90 */ { 0x7579e651u, "riff-2-lock", "Lock Riff 2", true },
    /*  91 */ { 0x5fc471acu, "riff-3-lock", "Lock Riff 3", true },
    /*  92 */ { 0x776a9c83u, "riff-4-lock", "Lock Riff 4", true },
    /*  93 */ { 0x3b86830eu, "riff-5-lock", "Lock Riff 5", true },
    /*  94 */ { 0x27e9c105u, "riff-6-lock", "Lock Riff 6", true },
    /*  95 */ { 0x0d8ae857u, "riff-1-regenerate", "Regenerate Riff 1", true },
    /*  96 */ { 0xe2573734u, "riff-2-regenerate", "Regenerate Riff 2", true },
    /*  97 */ { 0x5e086ed5u, "riff-3-regenerate", "Regenerate Riff 3", true },
    /*  98 */ { 0x726442aau, "riff-4-regenerate", "Regenerate Riff 4", true },
    /*  99 */ { 0xe5762e23u, "riff-5-regenerate", "Regenerate Riff 5", true },
    /* 100 */ { 0x5dd96e90u, "riff-6-regenerate", "Regenerate Riff 6", true },
    /* 101 */ { 0xfa79d1ceu, "riff-1-remix", "Remix Riff 1", true },
    /* 102 */ { 0x7c6e686bu, "riff-2-remix", "Remix Riff 2", true },
    /* 103 */ { 0x51c9525cu, "riff-3-remix", "Remix Riff 3", true },
    /* 104 */ { 0xb6a33aa9u, "riff-4-remix", "Remix Riff 4", true },
    /* 105 */ { 0x1af8679au, "riff-5-remix", "Remix Riff 5", true },
    /* 106 */ { 0x68b7c487u, "riff-6-remix", "Remix Riff 6", true },
    /* 107 */ { 0x76d8ede2u, "riff-1-speed-half", "Speed 0.5x Riff 1", true },
    /* 108 */ { 0xf8c1b375u, "riff-2-speed-half", "Speed 0.5x Riff 2", true },
    /* 109 */ { 0x12209418u, "riff-3-speed-half", "Speed 0.5x Riff 3", true },
    /* 110 */ { 0xa855b66bu, "riff-4-speed-half", "Speed 0.5x Riff 4", true },
    /* 111 */ { 0x0bfa1376u, "riff-5-speed-half", "Speed 0.5x Riff 5", true },
    /* 112 */ { 0xd7956ce9u, "riff-6-speed-half", "Speed 0.5x Riff 6", true },
    /* 113 */ { 0x7acbb252u, "riff-1-speed-double", "Speed 2x Riff 1", true },
    /* 114 */ { 0x89dce191u, "riff-2-speed-double", "Speed 2x Riff 2", true },
    /* 115 */ { 0x32958de4u, "riff-3-speed-double", "Speed 2x Riff 3", true },
    /* 116 */ { 0x9defdde3u, "riff-4-speed-double", "Speed 2x Riff 4", true },
    /* 117 */ { 0xc4f635eeu, "riff-5-speed-double", "Speed 2x Riff 5", true },
    /* 118 */ { 0xf73e9c6du, "riff-6-speed-double", "Speed 2x Riff 6", true },
    /* 119 */ { 0xe917ffebu, "riff-1-export", "Export Riff 1", true },
    /* 120 */ { 0x9fd9e12cu, "riff-2-export", "Export Riff 2", true },
    /* 121 */ { 0xb2c80d39u, "riff-3-export", "Export Riff 3", true },
    /* 122 */ { 0x113d3fbau, "riff-4-export", "Export Riff 4", true },
    /* 123 */ { 0x2e23a4d7u, "riff-5-export", "Export Riff 5", true },
    /* 124 */ { 0xaef8f108u, "riff-6-export", "Export Riff 6", true },
    /* 125 */ { 0x0dd881c5u, "riff-1-octave", "Octave Riff 1", false },
    /* 126 */ { 0x7a0779cau, "riff-2-octave", "Octave Riff 2", false },
    /* 127 */ { 0x7916eb4fu, "riff-3-octave", "Octave Riff 3", false },
    /* 128 */ { 0x8db174fcu, "riff-4-octave", "Octave Riff 4", false },
    /* 129 */ { 0x33ef10e9u, "riff-5-octave", "Octave Riff 5", false },
    /* 130 */ { 0xad5faaeeu, "riff-6-octave", "Octave Riff 6", false },
    /* 131 */ { 0xc370157au, "riff-1-clear", "Clear Riff 1", true },
    /* 132 */ { 0xd080e2f7u, "riff-2-clear", "Clear Riff 2", true },
    /* 133 */ { 0x106b0dacu, "riff-3-clear", "Clear Riff 3", true },
    /* 134 */ { 0xce3712c1u, "riff-4-clear", "Clear Riff 4", true },
    /* 135 */ { 0x012b9576u, "riff-5-clear", "Clear Riff 5", true },
    /* 136 */ { 0xccab1493u, "riff-6-clear", "Clear Riff 6", true },
    /* 137 */ { 0xed682102u, "transpose-up", "Transpose Up", true },
    /* 138 */ { 0x8d6c07c3u, "transpose-down", "Transpose Down", true },
    /* 139 */ { 0x5c21020bu, "shift-left", "Shift Left", true },
    /* 140 */ { 0x142bec14u, "shift-right", "Shuft Right", true },
    /* 141 */ { 0x87382b5fu, "octave-transpose", "Octave Transpose", false },
    /* 142 */ { 0xf7d72329u, "reset-locks", "Reset Locks", true },
    /* 143 */ { 0xf883ff3du, "fit-to-scale", "Fit To Scale", true },
    /* 144 */ { 0x2d42739bu, "show-scale", "Show Scale", true },
    /* 145 */ { 0x2b52960au, "fold", "Fold", true },
    /* 146 */ { 0x14204413u, "focus", "Focus", true },
    /* 147 */ { 0x8f265eebu, "performance-mode", "Performance Mode", false },
    /* 148 */ { 0x88d7aa86u, "remixes-generate", "Generate Remixes", true },
    /* 149 */ { 0xebd0c898u, "remixes-move", "Remixes Move Mode", true },
    /* 150 */ { 0xf37ce1f6u, "remixes-lock", "Remixes Lock Mode", true },
    /* 151 */ { 0xead36511u, "remixes-erase", "Remixes Erase Mode", true },
    /* 152 */ { 0xbd16ce6eu, "remixes-clear", "Clear Remixes", true },
    /* 153 */ { 0xd479efe2u, "remixes-quantize", "Qantize Remixes", false },
    /* 154 */ { 0x66e30f41u, "riffs-hold", "Riffs Hold", true },
    /* 155 */ { 0x8a54e994u, "sequencer-hold", "Sequencer Hold", true },
    /* 156 */ { 0xd57700b4u, "remixes-hold", "Remixes Hold", true },
    /* 157 */ { 0x8ff5ef03u, "edit-seq", "Edit Sequencer", true },
    /* 158 */ { 0x5530b227u, "erase-seq", "Erase Sequencer", true },
    /* 159 */ { 0x836a73a1u, "export-seq", "Export Sequencer", true },
    /* 160 */ { 0xa12710f3u, "infinity-mode-left", "Infinity Mode Left", true },
    /* 161 */ { 0x78ddfdfcu, "infinity-mode-right", "Infinity Mode Right", true },
    /* 162 */ { 0xb60b996du, "gategrid-infinity-left", "Gategrid Infinity Left", true },
    /* 163 */ { 0xd49460a6u, "gategrid-infinity-right", "Gategrid Infinity Right", true },
    /* 164 */ { 0x963a1e26u, "gategrid-division", "Gategrid Division", false },
    /* 165 */ { 0x6a34ceaau, "gategrid-mono", "Gategrid Mono Mode", true },
    /* 166 */ { 0xfc82f687u, "gategrid-poly", "Gategrid Poly Mode", true },
    /* 167 */ { 0xfadeed49u, "gategrid-complexity", "Gategrid Complexity", false },
    /* 168 */ { 0x7de3d7eau, "gategrid-lock-mode", "Gategrid Lock Mode", true },
    /* 169 */ { 0x21f32ea2u, "gategrid-random", "Gategrid Randomize", true },
    /* 170 */ { 0x05855d21u, "bypass-articulation", "Bypass Articulation", true },
    /* 171 */ { 0x93c5e60eu, "playback-speed", "Playback Speed", false },
    /* 172 */ { 0xc40b82efu, "overlay-pitch-infinity", "Overlay Pitch Infinity", true },
    /* 173 */ { 0xf2227245u, "overlay-pitch-infinity-steps", "Overlay Pitch Infinity Steps", false },
    /* 174 */ { 0xac306183u, "overlay-volume-infinity", "Overlay Volume Infinity", true },
    /* 175 */ { 0xbf5f45c1u, "overlay-volume-infinity-steps", "Overlay Volume Infinity Steps", false },
    /* 176 */ { 0x95dbf6e4u, "overlay-bend-infinity", "Overlay Bend Infinity", true },
    /* 177 */ { 0x5e1dab4eu, "overlay-bend-infinity-steps", "Overlay Bend Infinity Steps", false },
    /* 178 */ { 0x6dbd39e9u, "overlay-volume-inc", "Overlay Volume +", true },
    /* 179 */ { 0x07bed179u, "overlay-volume-dec", "Overlay Volume -", true },
    /* 180 */ { 0xa60ea759u, "overlay-fold", "Overlay Fold", true },
    /* 181 */ { 0xd1d9eb56u, "overlay-fit-scale", "Overlay Fit to Scale", true },
    /* 182 */ { 0xe7999954u, "overlay-show-scale", "Overlay Show Scale", true },
    /* 183 */ { 0xad288d3du, "overlay-pitch-range-min", "Overlay Pitch Range Min", false },
    /* 184 */ { 0xb7138243u, "overlay-pitch-range-max", "Overlay Pitch Range Max", false },
    /* 185 */ { 0xd33ff9aeu, "overlay-pitch-scroll", "Overlay Pitch Scroll", false },
    /* 186 */ { 0x665d1e2cu, "overlay-pitch-zoom-in", "Overlay Pitch Zoom In", true },
    /* 187 */ { 0xe5219599u, "overlay-pitch-zoom-out", "Overlay Pitch Zoom Out", true },
    /* 188 */ { 0x046ddcc5u, "overlay-random", "Overlay Random", true },
    /* 189 */ { 0x8b3eb1a7u, "overlay-remix", "Overlay Remix", true },
    /* 190 */ { 0x5072abeeu, "overlay-pitch-infinity-dec", "Overlay Pitch Infinity Dec", true },
    /* 191 */ { 0xb8b8365eu, "overlay-pitch-infinity-inc", "Overlay Pitch Infinity Inc", true },
    /* 192 */ { 0x063a5efau, "overlay-volume-infinity-dec", "Overlay Volume Infinity Dec", true },
    /* 193 */ { 0x479fee22u, "overlay-volume-infinity-inc", "Overlay Volume Infinity Inc", true },
    /* 194 */ { 0xdadb5c51u, "overlay-bend-infinity-dec", "Overlay Bend Infinity Dec", true },
    /* 195 */ { 0x729764e1u, "overlay-bend-infinity-inc", "Overlay Bend Infinity Inc", true },
    /* 196 */ { 0x013deb09u, "overlay-transpose-up", "Overlay Transpose Up", true },
    /* 197 */ { 0x326f563du, "overlay-shift-right", "Overlay Shift Right", true },
    /* 198 */ { 0x00e08a28u, "overlay-shift-left", "Overlay Shift Left", true },
    /* 199 */ { 0x2a2c46f0u, "overlay-transpose-down", "Overlay Transpose Down", true },
    /* 200 */ { 0xa783d992u, "lane-volume-full-range", "Lane Volume Full Range", true },
    /* 201 */ { 0x2e15ffa9u, "lane-volume-min", "Lane Volume Min", false },
    /* 202 */ { 0x200261e7u, "lane-volume-max", "Lane Volume Max", false },
    /* 203 */ { 0x588ab6e0u, "lane-volume-random", "Lane Volume Random", true },
    /* 204 */ { 0x0147fbfeu, "lane-volume-reset", "Lane Volume Reset", true },
    /* 205 */ { 0x6fafaa23u, "lane-bend-enable", "Lane Bend Enable", true },
    /* 206 */ { 0xe1c22e88u, "lane-bend-amount", "Lane Bend Amount", false },
    /* 207 */ { 0xc2e7f538u, "lane-bend-min", "Lane Bend Min", false },
    /* 208 */ { 0xd8fb9f92u, "lane-bend-max", "Lane Bend Max", false },
    /* 209 */ { 0xdfe506ebu, "lane-bend-random", "Lane Bend Random", true },
    /* 210 */ { 0x9c33f6a3u, "lane-bend-reset", "Lane Bend Reset", true },
    /* 211 */ { 0xbecf0369u, "lane-stutter-enable", "Lane Stutter Enable", true },
    /* 212 */ { 0xf1d00e56u, "lane-stutter-amount", "Lane Stutter Amount", false },
    /* 213 */ { 0x1a95052eu, "lane-stutter-min", "Lane Stutter Min", false },
    /* 214 */ { 0x0c81676cu, "lane-stutter-max", "Lane Stutter Max", false },
    /* 215 */ { 0x84c16055u, "lane-stutter-random", "Lane Stutter Random", true },
    /* 216 */ { 0x3f3555bdu, "lane-stutter-reset", "Lane Stutter Reset", true },
    /* 217 */ { 0x76fb88dau, "instant-random", "Instant Random", true },
    /* 218 */ { 0x6d31287au, "open-instrument-ui", "Open Instrument UI", true },
    /* 219 */ { 0x2b67785eu, "synth-volume", "Synth Volume", false },
} };

/** The row index of a command id, or numMidiCommands when the id is not in the list. */
constexpr std::size_t findMidiCommandRow (KSMidiCommandId id) noexcept
{
    /* The search runs from the first row because the ids follow no numeric order: rows 0 to 3 hold
       0x0a24e631, 0x402f9f33, 0x78467ffe and 0x0b75136a. Looking up 0x0b75136a therefore passes
       three rows and returns 3. The first match wins, so a second row with the same id could never
       be reached through this function; ids must stay unique in the table. The row is a position
       only: inserting a command above it shifts it, while the id stays the same, so anything that
       has to outlive a change of the table should keep the id. */
    for (std::size_t row = 0; row < midiCommandList.size(); ++row)
        if (midiCommandList[row].id == id)
            return row;

    /* The failure value is 220, one past the last valid row 219, because 0 is itself a real row
       ("trigger-mode"). Callers must compare the result with numMidiCommands before indexing
       midiCommandList, as element 220 does not exist. Passing noMidiCommand also ends here, since
       no row stores 0xffffffff, so an unbound id needs no separate test before the call. The same
       check covers an id that was valid in a table with other commands but is not in this one. */
    return numMidiCommands;
}

/** The id of the row whose identifier is given, or noMidiCommand when there is none. */
constexpr KSMidiCommandId findMidiCommandId (std::string_view identifier) noexcept
{
    /* The string_view makes this a comparison of length and characters, not of pointer addresses.
       The whole text must match, including case: "mode-pitch" finds row 7 and is not confused with
       "mode-pitch-randomize" in row 8, and the label "Shuffle" does not find "shuffle". The loop
       relies on each row having an identifier. If numMidiCommands were raised without adding a
       row, the array would end in a zero-filled entry with a null identifier, and constructing a
       string_view from null is undefined. The count and the rows therefore have to change
       together. */
    for (const auto& command : midiCommandList)
        if (std::string_view (command.identifier) == identifier)
            return command.id;

    /* An unknown name is reported through the return value, not by an exception, which keeps the
       function noexcept and usable at run time with text that may not name a command. The name is
       not hashed as a fallback: makeMidiCommandId would give a number for any text, whereas a
       result other than noMidiCommand from here proves that the command is listed. Such a result
       can be passed on to findMidiCommandRow, which will find a row for it. */
    return noMidiCommand;
}

/** The id of a listed command, at compile time; a name that is not in the list does not
    compile.
*/
consteval KSMidiCommandId midiCommandIdOf (std::string_view identifier)
{
    /* The id comes from the table's stored number, so this gives the same value as a run-time
       lookup of the same name: "shuffle" yields 0x790c294e, the id in row 57. Because the function
       is consteval, the argument must be a constant expression such as a string literal; text
       known only at run time has to go through findMidiCommandId instead. The scan happens inside
       the compiler and costs nothing when the program runs. */
    const auto id = findMidiCommandId (identifier);

    /* A throw cannot be part of a constant expression, so reaching it makes the call ill-formed
       and the compiler stops at the place that wrote the name. For example, "shufle" matches no
       row, findMidiCommandId gives noMidiCommand, and the build fails there. No exception is ever
       raised in the running program, and callers need no handler. The test depends on no row
       storing 0xffffffff: a command with that id would be rejected here although its name is in
       the list. */
    if (id == noMidiCommand)
        throw std::invalid_argument ("not the identifier of a MIDI command");

    /* The result is a compile-time constant, so it can serve where the language demands one, such
       as a case label, a template argument or a constexpr variable. Only the number remains in the
       caller: renaming an identifier in the table breaks the build of code that still uses the old
       name, while reordering rows leaves the value as it was. Whether a note may trigger the
       command is not checked here; "shuffle" is accepted although its keyMappable is false, so
       code that binds notes must read the flag from the row. */
    return id;
}
