/*
 * Lays out and runs the editor's control strip: the playback/keyboard switch, the CREATE / REMIX
 * pair, INSTANT, the dice, EDIT and the instrument selector. User actions go to the model, and the
 * model's notifications come back to set the toggles and slide the thumb, so the display follows
 * the model whoever changed it. The panel paints the tracks and pills itself and the buttons draw
 * icons and captions on top, which is why a button's state change also repaints the panel around
 * it. A ControlDrawableButton works out its layout just before painting and leaves it in its
 * component properties, where the look-and-feel picks it up. INSTANT remembers which lanes a press
 * changed, so that its release restores exactly those.
 */
#include "ui/editor/KSControlPanel.h"

#include "model/KSGlobalSettingsManager.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSMidiMappingPanel.h"
#include "ui/instrument/KSInstrumentSelector.h"

#include <cmath>
#include <vector>

namespace
{
constexpr juce::uint32 trackColour = 0xff3c4055;
constexpr juce::uint32 activeTextColour = 0xffa1d6ff;
// CREATE and REMIX share this id. JUCE applies a radio group among the children of one parent, so
// the two must stay siblings for one to switch the other off.
constexpr int modeRadioGroup = 10000;
// With the 16 ms timer a full slide takes about eight ticks.
constexpr double animationMs = 120.0;
/** Captions never shrink below this share of the button height. */
constexpr float captionFloor = 0.28f;

int roundI (double v) noexcept { return KSLayout::roundHalfEven (v); }

void registerForMidiLearn (std::string_view identifier, juce::Component* control)
{
    // The identifier is turned into a command id, then into a row that indexes the list directly,
    // so it has to be one the list contains. Several controls may share an identifier, as CREATE
    // and REMIX do.
    KSMidiMappingPanel::addMappingBox (midiCommandList[findMidiCommandRow (findMidiCommandId (identifier))], control);
}

/** An RGB base scaled by f, each channel truncated, opaque. */
juce::Colour scaled (int r, int g, int b, float f) noexcept
{
    // f must lie between 0 and 1 to keep the channels within a byte. With f = 1 / 1.04, a channel
    // of 92 becomes 88.46 and is cut to 88.
    return juce::Colour ((juce::uint8) (int) ((float) r * f), (juce::uint8) (int) ((float) g * f), (juce::uint8) (int) ((float) b * f));
}

/** The rounded thumb of the dice-mode switch and the pills: shadow, fill, 1 px gradient rim. */
void drawThumb (juce::Graphics& g, juce::Rectangle<float> thumb, float press)
{
    juce::Path path;
    path.addRoundedRectangle (thumb, thumb.getHeight() / 2.0f);

    const auto h = thumb.getHeight();
    // The radius is held at 1 or more because a JUCE drop shadow needs a positive one, and a very
    // small thumb would round to 0. A thumb 50 px high gets a radius of 7 and an offset of 2. The
    // shadow is drawn before the fill, which then covers its inner part.
    const juce::DropShadow shadow (juce::Colour (0x50000000u), juce::jmax (1, roundI (0.14 * h)), { 0, juce::jmax (1, roundI (0.04 * h)) });
    shadow.drawForPath (g, path);

    // A larger press gives a darker thumb: 0 leaves the colours as they are, 0.04 multiplies them
    // by about 0.96.
    const auto f = 1.0f / (1.0f + press);
    g.setColour (scaled (92, 99, 128, f));
    g.fillPath (path);

    // A stroke is centred on its outline, so moving the outline in by half a pixel keeps the 1 px
    // rim inside the thumb.
    const juce::Rectangle<float> rim (thumb.getX() + 0.5f, thumb.getY() + 0.5f, juce::jmax (thumb.getWidth() - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setGradientFill (juce::ColourGradient::vertical (scaled (111, 118, 148, f), rim.getY(), scaled (94, 100, 126, f), rim.getBottom()));
    g.drawRoundedRectangle (rim, rim.getHeight() / 2.0f, 1.0f);
}

double propertyOf (const juce::Component& c, const juce::Identifier& name, double fallback)
{
    // A missing property reads as a void value, which is how it is told apart from a stored 0;
    // only the missing one takes the fallback.
    const auto& v = c.getProperties()[name];
    return v.isVoid() ? fallback : (double) v;
}
} // namespace

//==============================================================================
juce::Font fitControlCaption (const juce::String& text, float startHeight, float floorHeight, float maxWidth)
{
    // Tries the start height first and steps down until the caption fits or the floor is reached.
    // At the floor the font is returned even if the text is still too wide, and a start height
    // already below the floor is used unchanged.
    auto font = KSFonts::nexaBold (startHeight, 0.1f);
    auto height = startHeight;

    while (height > floorHeight && font.getStringWidthFloat (text) > maxWidth)
    {
        // Clamping the last step makes the height land exactly on the floor, which ends the loop:
        // with a floor of 13.8, a height of 14 goes to 13.8, not 13.5.
        height = juce::jmax (floorHeight, height - 0.5f);
        font = KSFonts::nexaBold (height, 0.1f);
    }

    return font;
}

// Draws the track over the whole of r and the thumb inset within it. With a height of 40 and an
// inset of 4 the thumb is 32 high; if the inset uses up the width or the height, only the track is
// drawn.
void drawModeButtonPill (juce::Graphics& g, juce::Rectangle<float> r, float inset, float press)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    g.setColour (juce::Colour (trackColour));
    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);

    const auto w = juce::jmax (r.getWidth() - 2.0f * inset, 0.0f);
    const auto h = juce::jmax (r.getHeight() - 2.0f * inset, 0.0f);

    if (w <= 0.0f || h <= 0.0f)
        return;

    drawThumb (g, { r.getX() + inset, r.getY() + inset, w, h }, press);
}

//==============================================================================
ControlDrawableButton::ControlDrawableButton (const juce::String& name)
    : juce::DrawableButton (name, juce::DrawableButton::ImageOnButtonBackground)
{
    setButtonText (name);
    setEdgeIndent (3);
}

// The two icon setters also call resized(), because that is where a DrawableButton fits its image
// to the image bounds. The caption values are read again at the next paint, so a repaint is enough
// for them.
void ControlDrawableButton::setIconXPercent (float p)        { iconXPercent = p; resized(); repaint(); }
void ControlDrawableButton::setTextGapPercent (float p)      { textGapPercent = p; repaint(); }
void ControlDrawableButton::setTextWidthPercent (float p)    { textWidthPercent = p; repaint(); }
void ControlDrawableButton::setIconSizePercent (float p)     { iconSizePercent = p; resized(); repaint(); }
void ControlDrawableButton::setFontHeightPercent (float p)   { fontProportionOfHeight = p; repaint(); }
void ControlDrawableButton::setTextYOffsetPercent (float p)  { textYOffsetPercent = p; repaint(); }

// The icon is a square whose side is a share of the height, while its x is a share of the width. A
// 100 x 40 button with x at 12.5 and size at 50 has a 20 px icon at (12.5, 10).
juce::Rectangle<float> ControlDrawableButton::getImageBounds() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto s = h * iconSizePercent / 100.0f;
    return { w * iconXPercent / 100.0f, (h - s) * 0.5f, s, s };
}

void ControlDrawableButton::storeLayoutProperties()
{
    auto icon = getImageBounds();
    const auto w = (double) getWidth();
    const auto h = (double) getHeight();

    // The caption grows with the user's font size. Where it would run past the button's
    // margin, icon and caption move left together (the icon no closer to the edge than the
    // margin), then the gap between them narrows (to no less than a tenth of the height); only
    // a caption that still does not fit is drawn smaller (fitControlCaption).
    const auto margin = 0.15 * h;
    auto gap = w * textGapPercent / 100.0;
    const auto captionWidth = (double) KSFonts::nexaBold ((float) (fontProportionOfHeight * h / 100.0), 0.1f).getStringWidthFloat (getName());
    // Worked through for a 100 x 40 button with the icon at x 20 and 20 wide, a gap of 10 and a
    // caption of 60: the margin is 6, so the caption may end at 94, but it would end at 110, an
    // overflow of 16.
    auto overflow = (double) icon.getRight() + gap + captionWidth - (w - margin);

    if (overflow > 0.0)
    {
        // The shift is limited by the room between icon and margin. In the example that is 14, so
        // the icon lands on x 6 and an overflow of 2 remains. An icon already inside the margin
        // does not move.
        const auto shift = juce::jlimit (0.0, juce::jmax (0.0, (double) icon.getX() - margin), overflow);
        icon = icon.translated ((float) -shift, 0.0f);
        overflow -= shift;
    }

    // The inner minimum keeps a gap that is already below a tenth of the height from being
    // widened. In the example the gap goes from 10 to 8, so the text starts at 34 and ends exactly
    // at 94.
    if (overflow > 0.0)
        gap = juce::jmax (juce::jmin (gap, 0.1 * h), gap - overflow);

    const auto textStart = (double) icon.getRight() + gap;
    // The configured share acts as a minimum; a longer caption may take what is left up to the
    // margin. This width is the limit the caption is later shrunk to.
    const auto textWidth = juce::jmax (w * textWidthPercent / 100.0, juce::jmin (captionWidth, w - margin - textStart));

    // These names are a contract with DiceModeButtonLAF, which reads them by the same strings. The
    // values are pixels except ctrlFontPOH, which stays a percentage of the height.
    auto& p = getProperties();
    p.set ("ctrlIconX", (double) icon.getX());
    p.set ("ctrlIconY", (double) icon.getY());
    p.set ("ctrlIconW", (double) icon.getWidth());
    p.set ("ctrlIconH", (double) icon.getHeight());
    p.set ("ctrlTextStartX", textStart);
    p.set ("ctrlTextWidth", textWidth);
    p.set ("ctrlFontPOH", (double) fontProportionOfHeight);
    p.set ("ctrlTextYOffset", h * textYOffsetPercent / 100.0);
}

void ControlDrawableButton::paint (juce::Graphics& g)
{
    // This has to come before the base paint, which calls the look-and-feel that reads the
    // properties. Recomputing at each paint also picks up changes of size and font.
    storeLayoutProperties();
    juce::DrawableButton::paint (g);
}

//==============================================================================
void DiceButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool down)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // The disc is designed on a 180-unit square, and k scales it to the shorter side: at 90 px k
    // is 0.5, which makes the outer ring 87.08 and the inner disc 70.5 wide.
    const auto k = juce::jmin (w, h) / 180.0f;
    const juce::Point<float> centre (w / 2.0f, h / 2.0f);

    const auto outerD = 174.16f * k;
    const auto outer = juce::Rectangle<float> (outerD, outerD).withCentre (centre);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff43485fu), outer.getY(), juce::Colour (0xff3c4055u), outer.getBottom()));
    g.fillEllipse (outer);

    const auto d = 141.0f * k;
    const auto inner = juce::Rectangle<float> (d, d).withCentre (centre);
    juce::Path disc;
    disc.addEllipse (inner);
    juce::DropShadow (juce::Colour (0x66000000u), juce::jmax (1, roundI (13.0 * k)), { 0, roundI (4.0 * k) }).drawForPath (g, disc);

    const auto f = down ? 1.0f / 1.04f : 1.0f;
    g.setGradientFill (juce::ColourGradient::vertical (scaled (99, 105, 132, f), inner.getY(), scaled (76, 82, 107, f), inner.getBottom()));
    g.fillPath (disc);

    // The rim scales with the button but stays between 1 and 2 px, and is inset by half its
    // thickness so that the stroke does not spill over the disc.
    const auto t = juce::jlimit (1.0f, 2.0f, 2.0f * k);
    g.setGradientFill (juce::ColourGradient::vertical (scaled (121, 129, 162, f), inner.getY(), scaled (85, 91, 118, f), inner.getBottom()));
    g.drawEllipse (inner.getX() + t / 2.0f, inner.getY() + t / 2.0f, juce::jmax (d - t, 0.0f), juce::jmax (d - t, 0.0f), t);
}

void DiceModeButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool down)
{
    // CREATE and REMIX toggle, so they light with their toggle state; INSTANT does not, so it
    // lights while it is held down.
    const auto active = button.getToggleState() || (! button.getClickingTogglesState() && down);
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto& props = button.getProperties();

    // A button whose track is painted by the panel sets this property. Filling a background here
    // as well would cover the thumb beneath it.
    if (active && ! (bool) props.getWithDefault ("usesSharedDiceToggleBackground", false))
    {
        g.setColour (juce::Colour (0xff2e3142u));
        g.fillRoundedRectangle (button.getLocalBounds().toFloat(), h / 2.0f);
    }

    const auto colour = active ? juce::Colour (activeTextColour) : KSColours::controlPanelGreyText;
    const auto iconName = props.getWithDefault ("ctrlIconName", juce::String()).toString();
    const juce::Rectangle<float> icon ((float) propertyOf (button, "ctrlIconX", 0.0), (float) propertyOf (button, "ctrlIconY", 0.0),
                                       (float) propertyOf (button, "ctrlIconW", 0.0), (float) propertyOf (button, "ctrlIconH", 0.0));

    if (iconName.isNotEmpty() && icon.getWidth() > 0.0f && icon.getHeight() > 0.0f)
        KSImages::drawColouredImageWithin (g, KSImages::images().at (iconName).get(), icon, colour, juce::RectanglePlacement::centred);

    // The full button width is the fallback if no layout has been stored.
    const auto textWidth = propertyOf (button, "ctrlTextWidth", (double) w);
    // At a height of 40 and 38 percent the caption starts at 15.2 and shrinks to no less than 11.2
    // to fit the stored width.
    const auto font = fitControlCaption (button.getName(), (float) propertyOf (button, "ctrlFontPOH", 38.0) * h / 100.0f,
                                         captionFloor * h, (float) textWidth);
    g.setColour (colour);
    g.setFont (font);
    // The box keeps the full height and is moved down by the offset, so the caption stays
    // vertically centred apart from that nudge.
    g.drawText (button.getName(),
                juce::Rectangle<int> (roundI (propertyOf (button, "ctrlTextStartX", 0.0)), roundI (propertyOf (button, "ctrlTextYOffset", 0.0)),
                                      roundI (juce::jmax (textWidth, 0.0)), roundI (h)),
                juce::Justification::centredLeft, false);
}

void EditRiffButtonLAF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool down)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto colour = juce::Colour (down ? activeTextColour : 0xffc9ccdbu);

    const auto s = 0.364f * h;
    const juce::Rectangle<float> iconArea (0.135f * w, (h - s) / 2.0f, s, s);

    if (const auto& image = KSImages::images().at ("newriffedit"))
    {
        // The image belongs to the shared store, so the colour is replaced in a copy; recolouring
        // the original would change it for its other users.
        const auto copy = image->createCopy();
        copy->replaceColour (juce::Colour (0xffc8ccdbu), colour);
        copy->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);
    }

    // The caption starts a fifth of the width after the icon's right edge. At 120 x 40 the icon is
    // 14.56 wide, the text starts at 54.76 and has 65.24 left.
    const auto x0 = 0.2f * w + 0.135f * w + s;
    const auto boxWidth = juce::jmax (0.0f, w - x0);
    const juce::String text ("EDIT");
    g.setColour (colour);
    g.setFont (fitControlCaption (text, 0.38f * h, captionFloor * h, boxWidth));
    g.drawText (text, juce::Rectangle<float> (x0, 0.0f, boxWidth, h), juce::Justification::centredLeft, false);
}

//==============================================================================
KSControlPanel::KSControlPanel (KSManager& model)
    : manager (model)
    , diceButtonLAF (std::make_unique<DiceButtonLAF>())
    , diceModeButtonLAF (std::make_unique<DiceModeButtonLAF>())
    , editRiffButtonLAF (std::make_unique<EditRiffButtonLAF>())
{
    auto& performance = manager.getPerformanceManager();
    const auto& images = KSImages::images();
    const auto diceMode = manager.getDiceMode();

    triggerModeToggle = std::make_unique<KSMultiToggle>();
    triggerModeToggle->setBackground (juce::Colours::transparentBlack, { tarn::RelSize::height, 15.0f });
    triggerModeToggle->setSelectionStyle (juce::Colours::transparentBlack, juce::Colours::transparentBlack, { tarn::RelSize::height, 8.0f });
    triggerModeToggle->addImageItem (images.at ("sequencerModePlaybackOff").get(), images.at ("sequencerModePlaybackOn").get(),
                                     { tarn::RelSize::height, 30.0f }, 1.0f, 0.0f, false, KSTooltips::sequencerPlaybackMode, { 0.0f, 0.0f });
    triggerModeToggle->addImageItem (images.at ("sequencerModeKeyboardOff").get(), images.at ("sequencerModeKeyboardOn").get(),
                                     { tarn::RelSize::height, 25.0f }, 1.0f, 0.0f, false, KSTooltips::sequencerKeyboardMode, { 5.0f, 0.0f });
    // The mode's numeric value is used as the item index here and in both change handlers, so the
    // items must be added in the order of the enum's values. Selecting before the listener is
    // added keeps the initial state from being written back to the model.
    triggerModeToggle->setSelectedItem ((int) performance.getSequencerMode());
    addAndMakeVisible (*triggerModeToggle);
    triggerModeToggle->addListener (this);
    registerForMidiLearn ("trigger-mode", triggerModeToggle.get());

    // The look-and-feel is shared and not owned by the button, so the destructor has to detach it.
    // The icon name is only stored here; DiceModeButtonLAF draws it in the colour of the current
    // state.
    const auto makeModeButton = [this] (const juce::String& name, const char* icon)
    {
        auto button = std::make_unique<ControlDrawableButton> (name);
        button->setLookAndFeel (diceModeButtonLAF.get());
        button->getProperties().set ("usesSharedDiceToggleBackground", true);
        button->getProperties().set ("ctrlIconName", icon);
        return button;
    };

    // CREATE and REMIX: one radio pair, both learnt under "dice-mode"; the model's
    // notification moves the thumb.
    const auto makeDiceModeButton = [&] (const juce::String& name, const char* icon, KSDiceMode mode, const juce::String& tooltip)
    {
        auto button = makeModeButton (name, icon);
        button->setRadioGroupId (modeRadioGroup);
        button->setClickingTogglesState (true);
        // Setting the initial state silently keeps it from reaching onClick and writing the mode
        // to the model.
        button->setToggleState (diceMode == mode, juce::dontSendNotification);
        // The helper itself captures by reference, which is fine only within the constructor; this
        // callback outlives it and therefore copies the mode.
        button->onClick = [this, mode] { manager.setDiceMode (mode); };
        button->setTooltip (tooltip);
        addAndMakeVisible (*button);
        registerForMidiLearn ("dice-mode", button.get());
        return button;
    };

    createButton = makeDiceModeButton ("CREATE", "createDefault", KSDiceMode::random, KSTooltips::diceModePure);
    remixButton = makeDiceModeButton ("REMIX", "modeRemixOff", KSDiceMode::remix, KSTooltips::diceModeRemix);

    instantButton = makeModeButton ("INSTANT", "modeTempRandomOff");
    instantButton->onStateChange = [this] { repaintAround (*instantButton); };
    // INSTANT acts on both press and release, which a click callback cannot report, so the panel
    // listens to the button's mouse events instead.
    instantButton->addMouseListener (this, true);
    addAndMakeVisible (*instantButton);
    registerForMidiLearn ("instant-random", instantButton.get());

    // ImageFitted makes JUCE call drawDrawableButton, the method EditRiffButtonLAF overrides. The
    // other buttons use ImageOnButtonBackground and are drawn through drawButtonBackground.
    editRiffButton = std::make_unique<KSDrawableButton> ("editRiff", juce::DrawableButton::ImageFitted);
    editRiffButton->setLookAndFeel (editRiffButtonLAF.get());
    editRiffButton->onClick = [this]
    {
        if (onEditRiff != nullptr)
            onEditRiff();
    };
    editRiffButton->onStateChange = [this] { repaintAround (*editRiffButton); };
    editRiffButton->setTooltip ("Open the piano roll editor");
    addAndMakeVisible (*editRiffButton);
    registerForMidiLearn ("edit-seq", editRiffButton.get());

    diceButton = std::make_unique<ControlDrawableButton> ("dice");
    diceButton->setLookAndFeel (diceButtonLAF.get());
    diceButton->setIconXPercent (0.0f);
    diceButton->setIconSizePercent (100.0f);
    diceButton->onClick = [this] { runDiceAction(); };
    diceButton->setTooltip (KSTooltips::globalDice);
    addAndMakeVisible (*diceButton);
    registerForMidiLearn ("global-dice", diceButton.get());

    instrumentSelector = std::make_unique<KSInstrumentSelector> (manager);
    addAndMakeVisible (*instrumentSelector);

    // Position, start and end are set together, so the thumb appears at rest on the current mode
    // and does not slide when the panel opens.
    diceModeTogglePosition = diceModeToggleFrom = diceModeToggleTo = diceMode == KSDiceMode::remix ? 1.0f : 0.0f;

    // Registered last, because the notification handlers use the controls without checking that
    // they exist.
    manager.addListener (this);
    performance.addListener (this);
}

KSControlPanel::~KSControlPanel()
{
    stopTimer();

    // A release the panel never saw still gives the lanes their patterns back.
    if (instantHeld)
        endInstantRandom();

    // The buttons only refer to look-and-feels that the panel owns. Detaching them first means
    // that no look-and-feel is destroyed while a button still uses it, whatever the order of the
    // members.
    editRiffButton->setLookAndFeel (nullptr);
    createButton->setLookAndFeel (nullptr);
    remixButton->setLookAndFeel (nullptr);
    instantButton->setLookAndFeel (nullptr);
    diceButton->setLookAndFeel (nullptr);
    instantButton->removeMouseListener (this);
    triggerModeToggle->removeListener (this);
    manager.removeListener (this);
    manager.getPerformanceManager().removeListener (this);
}

//==============================================================================
void KSControlPanel::runDiceAction()
{
    auto& history = manager.getActionManager();
    // The scope object lives until the method returns, so the changes made below fall within it on
    // the early exits too.
    const KSActionManager::ScopedAction step (history);

    // The lanes are gathered first because the preset engine treats the first one differently, and
    // so that no pattern changes while the model is still iterating.
    std::vector<KSSequencer*> lanes;
    manager.forEachSelectedAndLinkedSequences ([&lanes] (KSSequencer& lane) { lanes.push_back (&lane); });

    if (lanes.empty())
        return;

    if (manager.getLinkRootGhostFillRandomizationToMainRandom())
        manager.randomizeRootGhostFillForSelectedAndLinked();

    const auto engine = KSGlobalSettingsManager::getInstance().getRandomizationEngine();

    if (engine == KSGlobalSettingsManager::RandomizationEngine::presetBased)
    {
        auto& first = *lanes.front();

        // When the first lane gets no pattern there is nothing for the others to follow: they stay
        // as they were and nothing blinks. A linked root, ghost and fill randomization has already
        // run by then.
        if (! first.generatePattern (KSMode::all))
            return;

        first.blinkDiceButton();

        // The other lanes derive from the first and not from one another: with lanes A, B and C,
        // both B and C are remixed from A.
        for (size_t i = 1; i < lanes.size(); ++i)
        {
            lanes[i]->remixFromOther (&first);
            lanes[i]->blinkDiceButton();
        }

        if (manager.getLinkGategridRandomizationToMainRandom())
            manager.randomizeGategridBlocksForSelected();

        // Leaving here means that presets do not touch the global volume, density and bends, which
        // are randomized only on the other path.
        return;
    }

    // Here the lanes generate independently, and the result is not looked at: one without a new
    // pattern still blinks and does not stop the rest.
    for (auto* lane : lanes)
    {
        lane->generatePattern (KSMode::all);
        lane->blinkDiceButton();
    }

    if (manager.getLinkGategridRandomizationToMainRandom())
        manager.randomizeGategridBlocksForSelected();

    manager.randomizeGlobalVolume();
    manager.randomizeGlobalDensity();
    manager.randomizeGlobalBends();
}

void KSControlPanel::startInstantRandom()
{
    // A second press without a release (a release lost to a grab) first restores the first.
    if (instantHeld)
        endInstantRandom();

    instantHeld = true;
    instantLanes = {};

    manager.forEachSelectedAndLinkedSequences ([this] (KSSequencer& lane)
    {
        // Read before the call below, which may change it. With lanes 0 and 2 selected and lane 2
        // already random, only lane 0 is marked for the release. The callback supplies a lane
        // without its number, so the index is found by comparing addresses.
        const auto wasRandom = lane.isTemporarilyRandom();
        lane.setTemporarilyRandom (true, true);

        // Only lanes this press turned random are the release's to restore; a riff-locked
        // lane stays as it is, and one already random belongs to whoever made it so.
        if (! wasRandom && lane.isTemporarilyRandom())
            for (std::uint8_t i = 0; i < KSPerformanceManager::numLanes; ++i)
                if (manager.getSequencer (i) == &lane)
                    instantLanes[i] = true;
    });
}

void KSControlPanel::endInstantRandom()
{
    // A release, a repeated press and the destructor can all lead here, so a call without a held
    // press does nothing.
    if (! instantHeld)
        return;

    // Cleared before any lane is touched, so a nested call would return at once. Each lane mark is
    // likewise reset as it is read.
    instantHeld = false;

    // The lanes the press changed, not the ones selected now: a selection or link change
    // while INSTANT is held must leave no lane random.
    for (std::uint8_t i = 0; i < KSPerformanceManager::numLanes; ++i)
        if (std::exchange (instantLanes[i], false))
            if (auto* lane = manager.getSequencer (i))
                lane->setTemporarilyRandom (false, true);
}

//==============================================================================
void KSControlPanel::mouseDown (const juce::MouseEvent& e)
{
    // The panel's own clicks arrive in this method as well, so the source is compared.
    if (e.originalComponent == instantButton.get())
        startInstantRandom();
}

void KSControlPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.originalComponent == instantButton.get())
        endInstantRandom();
}

float KSControlPanel::getScale() const
{
    // Scales by the parent's size against a 2048 x 1536 layout and takes the tighter ratio: a 1024
    // x 600 parent gives 0.5 and 0.39, so 0.39. Without a parent the panel's own size stands in.
    const auto* p = getParentComponent();
    const auto pw = (float) (p != nullptr ? p->getWidth() : getWidth());
    const auto ph = (float) (p != nullptr ? p->getHeight() : getHeight());
    return juce::jmin (pw / 2048.0f, ph / 1536.0f);
}

void KSControlPanel::resized()
{
    const auto W = (double) getWidth();
    const auto H = (double) getHeight();
    const auto s = (double) getScale();
    // A negative offset that lifts the row by 13 layout units: 13 px at scale 1.
    const auto d = roundI (-13.0 * s);

    triggerModeToggle->setBounds (juce::Rectangle<int> (roundI (0.02 * W), roundI (0.35 * H), roundI (0.06 * W), roundI (0.26 * H)).translated (0, d));

    const auto S = roundI (0.54 * H);
    const auto cx = roundI (0.5 * W);
    const auto cy = roundI (0.5 * H) + d;
    diceButton->setBounds (cx - S / 2, cy - S / 2, S, S);

    // A width of half the height is kept free around the centre, and the buttons are placed
    // outwards from its edges L and R. For a 1400 x 200 panel these are 650 and 750, P is 130, G
    // is 6 and B is 118.
    const auto A = roundI (0.5 * H);
    const auto L = (double) (cx - A / 2);
    const auto R = L + A;
    const auto P = 0.65 * H;
    const auto G = 0.03 * H;
    const auto B = juce::jmax (P - 2.0 * G, 0.0);
    const auto Q = 0.17 * H;
    const auto Hb = 1.067 * Q;
    // Taken from the dice button's final bounds, so that button must be placed first. Y then works
    // out as Yc - Hb / 2, which centres the other buttons on the dice.
    const auto Yc = (double) diceButton->getY() + (double) diceButton->getHeight() / 2.0;
    const auto T = Yc - Q / 2.0;
    const auto Y = T + (Q - Hb) / 2.0;

    const auto ux = L - 2.0 * P;
    const auto uw = P + B;
    // In the 1400 x 200 example CREATE covers 402 to 514 and REMIX 514 to 626. They have to touch,
    // because paint() joins them into one track with a thumb half its width. INSTANT follows at
    // 762 and EDIT at 892, 12 px apart.
    createButton->setBounds (roundI (ux + 0.05 * uw), roundI (Y), roundI (0.45 * uw), roundI (Hb));
    remixButton->setBounds (roundI (ux + 0.05 * uw + 0.45 * uw), roundI (Y), roundI (0.45 * uw), roundI (Hb));
    instantButton->setBounds (roundI (R + 2.0 * G), roundI (Y), roundI (B), roundI (Hb));
    editRiffButton->setBounds (roundI (R + P + 2.0 * G), roundI (Y), roundI (B), roundI (Hb));

    // These shares refer to the button's own size, so the same numbers serve at every panel size.
    createButton->setIconXPercent (12.5f);
    createButton->setIconSizePercent (36.3f);
    createButton->setTextGapPercent (12.0f);
    createButton->setTextWidthPercent (56.0f);
    createButton->setTextYOffsetPercent (3.0f);

    remixButton->setIconXPercent (20.5f);
    remixButton->setIconSizePercent (50.0f);
    remixButton->setTextGapPercent (10.0f);
    remixButton->setTextWidthPercent (56.0f);
    remixButton->setTextYOffsetPercent (0.0f);

    instantButton->setIconXPercent (13.5f);
    instantButton->setIconSizePercent (47.5f);
    instantButton->setTextGapPercent (10.0f);
    instantButton->setTextWidthPercent (56.0f);
    instantButton->setTextYOffsetPercent (0.0f);

    if (instrumentSelector != nullptr)
        instrumentSelector->setBounds (roundI (0.80 * W), roundI (0.5 * H + d - 0.09 * H), roundI (0.18 * W), roundI (0.18 * H));
}

void KSControlPanel::paint (juce::Graphics& g)
{
    // Before a layout there is no track to draw, and its size is what the thumb is derived from.
    if (createButton->getBounds().isEmpty() || remixButton->getBounds().isEmpty())
        return;

    const auto track = createButton->getBounds().getUnion (remixButton->getBounds()).toFloat();
    g.setColour (juce::Colour (trackColour));
    g.fillRoundedRectangle (track, track.getHeight() / 2.0f);

    const auto inset = juce::jmax (1.0f, 4.0f * getScale());
    const auto p = juce::jlimit (0.0f, 1.0f, diceModeTogglePosition);
    const auto x = track.getX(), y = track.getY(), w = track.getWidth(), h = track.getHeight();
    // The position runs from 0, the left half, to 1, the right half. On a 224 px track with an
    // inset of 2 the thumb is 108 wide and starts 2 px from the left edge at 0 and 114 px at 1.
    drawThumb (g, { x + p * (w - w / 2.0f) + inset, y + inset, juce::jmax (w / 2.0f - 2.0f * inset, 0.0f), juce::jmax (h - 2.0f * inset, 0.0f) }, 0.0f);

    drawModeButtonPill (g, instantButton->getBounds().toFloat(), inset, instantButton->isDown() ? 0.04f : 0.0f);
    // EDIT passes no press value: its pressed state shows in the colour of its icon and caption,
    // not in the pill.
    drawModeButtonPill (g, editRiffButton->getBounds().toFloat(), inset, 0.0f);
}

//==============================================================================
juce::Rectangle<int> KSControlPanel::getDiceModeRepaintArea() const
{
    const auto a = createButton->getBounds();
    const auto b = remixButton->getBounds();
    // If one button is still empty the other's bounds stand for both. The 8 px margin added below
    // leaves room for the thumb's shadow.
    const auto both = a.isEmpty() ? b : (b.isEmpty() ? a : a.getUnion (b));

    if (both.isEmpty())
        return {};

    return both.expanded (8).getIntersection (getLocalBounds());
}

void KSControlPanel::repaintAround (const juce::Component& c)
{
    // A button's own repaint covers just its bounds, while the shadow of the pill under it reaches
    // past them, hence the margin.
    const auto area = c.getBounds().expanded (8).getIntersection (getLocalBounds());

    if (! area.isEmpty())
        repaint (area);
}

void KSControlPanel::beginDiceModeToggleAnimation (float target)
{
    target = juce::jlimit (0.0f, 1.0f, target);

    // Already there: the values snap to the target and a running timer stops, so repeated
    // notifications at rest start no animation.
    if (std::abs (diceModeTogglePosition - target) < 0.001f)
    {
        diceModeTogglePosition = diceModeToggleFrom = diceModeToggleTo = target;
        stopTimer();
    }
    else
    {
        // Starting from the current position lets a slide be reversed without a jump: turned back
        // at 0.4, the thumb runs from 0.4 to 0, again over the full 120 ms.
        diceModeToggleFrom = diceModeTogglePosition;
        diceModeToggleTo = target;
        diceModeToggleStartMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (16);
    }

    if (const auto area = getDiceModeRepaintArea(); ! area.isEmpty())
        repaint (area);
}

void KSControlPanel::timerCallback()
{
    // Progress comes from the clock and not from counting ticks, so late timer calls make the
    // slide coarser but not longer.
    const auto t = juce::jlimit (0.0, 1.0, (juce::Time::getMillisecondCounterHiRes() - diceModeToggleStartMs) / animationMs);
    // Eases in and out: after 30 ms t is 0.25 and e about 0.16, while halfway through both are
    // 0.5.
    const auto e = (float) (t * t * (3.0 - 2.0 * t));
    diceModeTogglePosition = diceModeToggleFrom + (diceModeToggleTo - diceModeToggleFrom) * e;
    const auto area = getDiceModeRepaintArea();

    if (t >= 1.0)
    {
        // Sets the exact target, so that no rounding remains, before the final repaint.
        diceModeTogglePosition = diceModeToggleTo;
        stopTimer();
    }

    if (! area.isEmpty())
        repaint (area);
}

void KSControlPanel::showModelState()
{
    // Goes through the notification handlers, so a refresh takes the same path as a change; the
    // thumb slides if its mode was out of date.
    diceModeChanged (manager.getDiceMode());
    sequencerModeChanged (manager.getPerformanceManager().getSequencerMode());
}

void KSControlPanel::diceModeChanged (KSDiceMode mode)
{
    // The states are set silently because this is the model reporting its mode; a notification
    // could send it back as a new request.
    createButton->setToggleState (mode == KSDiceMode::random, juce::dontSendNotification);
    remixButton->setToggleState (mode == KSDiceMode::remix, juce::dontSendNotification);
    beginDiceModeToggleAnimation (mode == KSDiceMode::remix ? 1.0f : 0.0f);
}

void KSControlPanel::sequencerModeChanged (KSSequencerMode mode)
{
    const auto index = (int) mode;

    // A click starts the switch sliding and then sets the mode, which is reported back here. A
    // slide already heading for that item is left to finish; selecting it again would disturb it.
    if (! (triggerModeToggle->isSliding() && triggerModeToggle->getTargetIndex() == index))
        triggerModeToggle->setSelectedItem (index);
}

void KSControlPanel::multiToggleSelectionChanged (KSMultiToggle* toggle, int index)
{
    if (toggle == triggerModeToggle.get())
        manager.getPerformanceManager().setSequencerMode (static_cast<KSSequencerMode> ((std::uint8_t) index));
}
