/*
 * Defines the shared wording and palette as inline constants, one object each however many source
 * files include them. The two warning texts take their wording from KSGenerationMessages, so they
 * are changed there. The quantisation labels and preset tags are addressed by position: "1/4" is
 * index 5, and an entry inserted before it would shift it and all that follow. The lane colour
 * tables share one index, the riff number less one. Most colours are separate literals even where
 * their values match; a few at the end copy another constant and follow it.
 */
#pragma once

#include "TarnRelSize.h"
#include "generation/KSGenerationMessages.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/*
    The texts, tooltips and colours every panel shares, in one place; panels name these
    constants and never repeat their values.

    Every constant is read-only and is made while the program (or the plug-in library) starts,
    before any component exists, so any thread may read any of them afterwards; the generation
    engine reads the warning texts on the audio thread. They are inline variables of this one
    header: within it each is made before those defined after it, which the copies at the end of
    KSColours and KSSequencerPanelColours rely on.
*/

/** The colours of the six riff lanes: index 0 is riff 1, index 5 riff 6. */
using KSLaneColours = std::array<juce::Colour, 6>;

namespace KSLook
{
    /** Failure text of a smart-mode generation while no preset is marked SMART. */
    inline const juce::String warningMessageForEmptySmartList { KSGenerationMessages::emptySmartList };
    /** Failure text of a remix of a lane without steps. */
    inline const juce::String warningMessageForRemixwithEmptySequence { KSGenerationMessages::remixWithEmptySequence };

    /** The labels of the lane quantisation values, in index order. */
    inline const juce::StringArray quantizationStrings {
        "4/1", "2/1", "1/1", "1/2", "1/2T", "1/4", "1/4T",
        "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64"
    };

    /** The default corner of the shared widgets: a tenth of the component's height. */
    inline constexpr tarn::RelSize defaultCornerRadius { tarn::RelSize::height, 10.0f };

    /** The preset tag vocabulary in its stored order; index 0, "-", stands for no tag. */
    inline const juce::StringArray presetTags {
        "-", "Afro", "Ambient", "Americana", "Balkan music", "Bass", "Bit Music", "Bluegrass",
        "Blues", "Bossa Nova", "Breakbeat", "Breaks", "Broken Beat", "Caribbean", "Chill Out", "Classical",
        "Country", "Dance", "Dubstep", "Disco", "Downtempo", "Drone", "Drum & Bass", "Dub",
        "EDM", "Electro", "Electronica", "Experimental", "Flamenco", "Folk", "Funk", "Future",
        "Garage", "Glitch", "Gospel", "Grime", "Hardcore", "Hip Hop", "House", "IDM",
        "Indie", "Industrial", "Jazz", "Jungle", "Latin", "Lo-Fi", "Metal", "Minimal",
        "Neuro", "New Age", "Pop", "Progressive", "Psytrance", "Punk", "R&B", "Reggae",
        "Rock", "Ska", "Soul", "Soundtrack", "Techno", "Trance", "Trap", "Tribal",
        "Trip Hop", "Tropical", "Urban", "World"
    };
} // namespace KSLook

/** The tooltip texts of the controls. */
namespace KSTooltips
{
    // These texts are plain ASCII, which juce::String expects of a char literal; an accented
    // letter or a typographic dash would have to go through juce::CharPointer_UTF8. Copies of a
    // juce::String share one reference-counted buffer, so handing a text to many controls does not
    // duplicate it.
    inline const juce::String play { "Play / Stop" };
    // The wording covers both states of Sync, so it stays true when Sync is toggled and need not
    // be swapped.
    inline const juce::String tempo { "When Sync is active it displays the BPM from the hosted DAW, When not you can adjust the BPM to set your preferred tempo." };
    inline const juce::String sync { "Activate the Sync button and Ostrel will always play synchronized to your DAW. Deactivate the Sync option to use its own clock." };
    inline const juce::String decrementPreset { "Load next available preset." };
    inline const juce::String incrementPreset { "Load the previous available preset." };
    inline const juce::String openPresetPanel { "Open Library Manager" };
    inline const juce::String favoritePreset { "Mark loaded preset as Favorite." };
    inline const juce::String savePreset { "Open Save Preset Manager." };
    inline const juce::String undo { "Undo last action" };
    inline const juce::String redo { "Redo last action" };
    inline const juce::String midiLearn { "Open Midi Learn Mappings" };
    inline const juce::String settings { "Open Settings Panel" };
    inline const juce::String info { "Open Info Panel" };
    // The two sequencer modes have a text each, unlike the tempo text, so a single control that
    // switches between them has to change its tooltip along with the mode.
    inline const juce::String sequencerPlaybackMode { "Playback mode: Ostrel follows playhead to start the playback." };
    inline const juce::String sequencerKeyboardMode { "Keyboard mode: Ostrel is waiting for MIDI to start the sequencers." };
    // Pure mode needs no existing pattern. The remix mode below varies the one already there,
    // which is why a lane without steps fails with
    // KSLook::warningMessageForRemixwithEmptySequence.
    inline const juce::String diceModePure { "While you are in this mode, Ostrel will generate random grooves by clicking the randomization button." };
    inline const juce::String diceModeRemix { " Switch to this mode to slightly randomize your pattern. A new pattern, similar to the previous one, will be generated when you click the randomization button." };
    inline const juce::String globalDice { "Randomize the Pitch, Duration, Velocity, Density and Bend for the selected or linked riff." };
    inline const juce::String soloRiff { "Solo Riff" };
    inline const juce::String muteRiff { "Mute Riff" };
    inline const juce::String rootKey { "Root Key Selector: transpose your riff(s) to a selected key" };
    inline const juce::String scaleType { "Choose your preferred scale for the Riff" };
    inline const juce::String quantization { "Select time signature for the riff selected." };
    inline const juce::String shuffle { "Add Shuffle amount to your riff." };
    inline const juce::String volumeShapeFullRange { "When enabled, riff volume range is respected when applying a volume shape. When disabled, full volume range is used." };
    inline const juce::String volumeBypass { "Enable the volume lane override." };
    // By this wording the amount applies when a new riff is generated, not to the steps already in
    // the lane; the two bend texts below are worded the same way.
    inline const juce::String densityNotes { "Set the amount of steps with density for a new riff." };
    // The sense is inverted: switching this control on takes density out of every step. The bend
    // bypass further down reads the same way.
    inline const juce::String densityBypass { "When enabled, density configuration is bypassed for all steps." };
    inline const juce::String bendNotes { "Set the amount of bends for a new riff." };
    inline const juce::String bendShapes { "Selects which bend shapes can be used for a new riff. Click and drag a shape to the seqencer to create a bend manually." };
    inline const juce::String bendBypass { "When enabled, all bends are bypassed." };
    inline const juce::String sequencerRange { "Controls the active sequencer range." };
    inline const juce::String transposeUp { "Click to move the riff up to the next available note." };
    inline const juce::String transposeDown { "Click to move the riff down to the next available note." };
    inline const juce::String shiftLeft { "Click to move the sequence 1 step to the left." };
    inline const juce::String shiftRight { "Click to move the sequence 1 step to the right." };
    // 24 semitones are two octaves of 12 in each direction. The limit is written into the text, so
    // a change of the selector's range has to be repeated here.
    inline const juce::String octaveSelector { "Move your riff up to +/-24 semitones Up or Down." };
    // As worded, this one alters the notes themselves, while the two scale texts after it describe
    // only what is displayed.
    inline const juce::String fitToScale { "Moves all the active notes to the nearest matching notes from the selected scale." };
    inline const juce::String showScale { "While enabled, the notes of the selected scale are highlighted." };
    inline const juce::String fold { "While Enabled, only show the notes of the selected scale." };
    inline const juce::String holdTrigger { "When enabled, releasing a key does not stop the corresponding sequencer." };
    inline const juce::String remixesGenerate { "Generate a set of remixes for the active sequence." };
    // This mode changes what a drag on a key does; the lock, remove and quantize texts below each
    // change what a click on a key does.
    inline const juce::String remixesMove { "When enabled, dragging a key moves the remix." };
    inline const juce::String remixesLock { "When enabled, clicking a key locks the remix to the key." };
    inline const juce::String remixesRemove { "When enabled, clicking a key removes the remix." };
    // Locking is what keeps a remix through this action: with keys 1 to 3 filled and key 2 locked,
    // only key 2 keeps its remix.
    inline const juce::String remixesClear { "Clears all non-locked keys." };
    inline const juce::String remixesQuantize { "When enabled, clicking a key does not load the remix right away, instead delaying it until playhead hits a new step." };
    inline const juce::String synth { "Enables the internal synth, to reproduce the riffes. Only available in standalone mode." };
} // namespace KSTooltips

/** The palette (ARGB, all opaque). */
namespace KSColours
{
    // Each literal packs alpha, red, green and blue, two hex digits apiece: 0xff2b2b3b is alpha
    // 255, red 43, green 43, blue 59. Leaving out the leading ff would give alpha 0, a colour that
    // draws nothing.
    inline const juce::Colour tooltipBackground { 0xff2b2b3bU };
    inline const juce::Colour tooltipText { 0xffc2c5d4U };
    inline const juce::Colour editorBackground { 0xff1c1d25U };
    inline const juce::Colour headerBackground { 0xff2f3241U };
    inline const juce::Colour whiteStep2 { 0xff343648U };
    inline const juce::Colour controlPanelTop { 0xff4e506cU };
    inline const juce::Colour controlPanelModeSelectorBackground { 0xff383b4fU };
    inline const juce::Colour controlPanelGreyText { 0xffc9ccdbU };
    inline const juce::Colour controlBackground { 0xff252835U };
    inline const juce::Colour clearControlBackground { 0xff4c4e6aU };
    inline const juce::Colour sequencerModeControlBackground { 0xff36394cU };
    inline const juce::Colour sequencerLockButtonBackground { 0xff5c3a48U };
    inline const juce::Colour bendControlTitle { 0xff92ffbfU };
    // Each lane type keeps to one hue, here and in its bars below: green for bend, blue for
    // volume, purple for stutter. A new shade for one of them should stay in its family, or its
    // title and its bars no longer read as belonging together.
    inline const juce::Colour bendControlBackgroundTitle { 0xff476561U };
    inline const juce::Colour volumeControlBackgroundTitle { 0xff3b5c71U };
    inline const juce::Colour stutterControlBackgroundTitle { 0xff575073U };
    inline const juce::Colour stutterControlTitle { 0xffdecbffU };
    inline const juce::Colour bendStrip { 0xff3b5b56U };
    inline const juce::Colour pitchScrollThumb { 0xff94cdfaU };
    inline const juce::Colour pianoRollInactiveText { 0xffa2a7c5U };
    // The same value as blueControl and as index 0 of riffs, but written out separately, so a
    // change to either does not reach the volume bars.
    inline const juce::Colour volumeBars { 0xff59edfdU };
    inline const juce::Colour bendBars { 0xff62d692U };
    inline const juce::Colour stutterBars { 0xffa086cdU };
    inline const juce::Colour blueControl { 0xff59edfdU };
    inline const juce::Colour activeAccent { 0xff94cdfaU };
    // Slightly below full white, 238 of 255 in each channel; pureWhiteText is the full 255.
    inline const juce::Colour whiteText { 0xffeeeeeeU };
    inline const juce::Colour greyTextSequencer { 0xff787ea5U };
    inline const juce::Colour greyTextGenres { 0xff9398b7U };
    inline const juce::Colour redText { 0xffdf6574U };
    // The elements name juce::Colour because its constructor from an ARGB number is explicit, and
    // array elements cannot be made from a bare number through it. A seventh entry would not
    // compile, but a missing one would: its lane would get the default colour, transparent black,
    // and vanish.
    inline const KSLaneColours riffs { juce::Colour (0xff59edfdU), juce::Colour (0xff84f5b3U), juce::Colour (0xffd5f2a3U), juce::Colour (0xffff9ac1U), juce::Colour (0xffc1a7edU), juce::Colour (0xff92abffU) };
    // Holds the same six values as riffs, written out again, so recolouring a lane means editing
    // both tables if they are to stay equal.
    inline const KSLaneColours riffsActiveUnplayed { juce::Colour (0xff59edfdU), juce::Colour (0xff84f5b3U), juce::Colour (0xffd5f2a3U), juce::Colour (0xffff9ac1U), juce::Colour (0xffc1a7edU), juce::Colour (0xff92abffU) };
    // Stored shades, not darkened copies of riffs: at index 2 blue is the weakest channel in riffs
    // (0xa3) but the strongest here (0x55). A new lane colour therefore needs its highlight picked
    // by hand.
    inline const KSLaneColours riffsHighlight { juce::Colour (0xff345568U), juce::Colour (0xff2c4a51U), juce::Colour (0xff313955U), juce::Colour (0xff352e54U), juce::Colour (0xff3c3556U), juce::Colour (0xff472e4cU) };
    // From index 1 to 5 no channel is lower than in riffs, so these are paler versions. Index 0
    // also loses some green, from 0xed to 0xde, so no single brightening of riffs reproduces the
    // table.
    inline const KSLaneColours gategridTimelineActive { juce::Colour (0xffb9defcU), juce::Colour (0xffaff9ceU), juce::Colour (0xffe8f8cdU), juce::Colour (0xffffbdd7U), juce::Colour (0xffd1bdf2U), juce::Colour (0xffadc0ffU) };
    inline const juce::Colour solo { 0xfff00554U };
    // The dark partner of solo, as muteBackground is of mute; change the two of a pair together to
    // keep their contrast.
    inline const juce::Colour soloBackground { 0xff611e3eU };
    inline const juce::Colour mute { 0xfff8f47cU };
    inline const juce::Colour muteBackground { 0xff4d534dU };
    inline const juce::Colour keyboardTriggerHighlight { 0xff40455bU };
    inline const juce::Colour keyboardKeyDownOverlay { 0xff5c627cU };
    inline const juce::Colour keyboardUserRemix { 0xffaec867U };
    inline const juce::Colour panelBackground { 0xff1a1d24U };
    inline const juce::Colour popupBackground { 0xff242a33U };
    inline const juce::Colour controlButtonInactive { 0xff484d59U };
    inline const juce::Colour redTextButton { 0xffff707fU };
    inline const juce::Colour notesPaused { 0xff7d8289U };
    inline const juce::Colour whiteStep { 0xff383b4fU };
    inline const juce::Colour blackStep { 0xff2e3142U };
    inline const juce::Colour whiteStepPair { 0xff4c4e69U };
    // Equal to whiteStep, so a black step of the paired shade cannot be told from a white step of
    // the plain one by colour alone. Within each kind the paired shade is the lighter: 0x2e to
    // 0x38 in red here, 0x38 to 0x4c for white.
    inline const juce::Colour blackStepPair { 0xff383b4fU };
    inline const juce::Colour greenActive { 0xff00ffbeU };
    // Both ends have blue at 255 and almost no red; the sweep comes from green, which rises from
    // 104 to 161.
    inline const juce::Colour gradientLeft { 0xff0068ffU };
    inline const juce::Colour gradientRight { 0xff04a1ffU };
    inline const juce::Colour blueButtonsAndSliders { 0xff0247feU };
    inline const juce::Colour sequencerBackground { 0xff232832U };
    inline const juce::Colour controlInactive { 0xff4c4f58U };
    inline const juce::Colour controlDown { 0xff262b35U };
    inline const juce::Colour panelControl { 0xff16181eU };
    inline const juce::Colour controlMid { 0xff3b3c53U };
    inline const juce::Colour keyHoverColor { 0xff484d65U };
    inline const juce::Colour pureWhiteText { 0xffffffffU };
    inline const juce::Colour purpleGray { 0xff9398b7U };
    // greyTextGenres, purpleGray, greyText and dropMidiText each spell out 0xff9398b7. None copies
    // another, so changing one leaves the other three as they are.
    inline const juce::Colour greyText { 0xff9398b7U };
    inline const juce::Colour transportPlay { 0xffeeeeeeU };
    inline const juce::Colour transportStop { 0xffff5a50U };
    inline const juce::Colour savePresetButton { 0xff333c48U };
    inline const juce::Colour presetManagerDarkBackground { 0xff1b1c25U };
    inline const juce::Colour presetManagerScrollBarDefault { 0xff42455aU };
    // A small step up from the default thumb, 13 in red and green and 15 in blue, so the hover
    // shows without standing out.
    inline const juce::Colour presetManagerScrollBarHover { 0xff4f5269U };
    inline const juce::Colour dropMidiText { 0xff9398b7U };
    // Copied by value at start-up: a new literal for blueControl reaches this constant and
    // blueText, but not volumeBars or the first riff lane, which hold the same number themselves.
    inline const juce::Colour notes { blueControl };
    inline const juce::Colour blueText { blueControl };
} // namespace KSColours

/** The third row of the sequencer page. */
namespace KSSequencerPanelColours
{
    inline const juce::Colour thirdRowButtonBackground { 0xff21232dU };
    // Matches KSColours::pianoRollInactiveText by value only; the two have to be edited together
    // to stay alike.
    inline const juce::Colour thirdRowInactiveText { 0xffa2a7c5U };
    // Follows activeAccent, whereas KSColours::pitchScrollThumb repeats that colour as its own
    // literal and would stay behind if the accent changed.
    inline const juce::Colour thirdRowSelectedText { KSColours::activeAccent };
} // namespace KSSequencerPanelColours
