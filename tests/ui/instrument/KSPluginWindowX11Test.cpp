#include "InstrumentTestSupport.h"
#include "support/KSXDisplay.h"
#include "ui/look/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <pthread.h>

using namespace instrumenttest;
using widgettest::mouseAt;

namespace
{
constexpr juce::uint32 fixtureColour = 0xff2a9d5c;

struct TempBounds
{
    TempBounds() { folder.createDirectory(); }
    ~TempBounds() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ks-plugin-window", "");
    juce::File file = folder.getChildFile ("plugin-window-bounds.ksx");
};

/** The slot's rig with the editor on the desktop and the fixture instrument hosted. */
struct WindowRig
{
    explicit WindowRig (const juce::File& boundsFile)
        : rig (false, boundsFile)
    {
        rig.editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        rig.editor.setTopLeftPosition (100, 100);
        rig.editor.setVisible (true);
        rig.track().setInstrumentPlugin (fixtureDescription());
    }

    KSPluginWindow* window() { return rig.slot.getPluginWindow(); }

    SlotRig rig;
};

/** The screen pixel at a point of a native window, read back from the X server. */
juce::Colour screenPixel (juce::Component& c, juce::Point<int> local)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (c.getPeer()->getNativeHandle());
    juce::Colour colour;

    if (auto* image = XGetImage (display, window, local.x, local.y, 1, 1, AllPlanes, ZPixmap))
    {
        const auto pixel = XGetPixel (image, 0, 0);
        colour = juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return colour;
}
} // namespace

TEST (PluginWindow, showsTheInstrumentsEditorAndPutsItBackWhereItWasLeft)
{
    KSTEST_REQUIRE_X_DISPLAY();
    TempBounds bounds;
    WindowRig w (bounds.file);
    ASSERT_NE (w.rig.track().getHostedPlugin(), nullptr);

    // How long showing takes is recorded, not asserted: a loaded or sanitised build is slower,
    // and speed is a benchmark's to judge.
    const auto start = std::chrono::steady_clock::now();
    w.rig.slot.getInstrumentButton().triggerClick();
    pump (1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    RecordProperty ("showMs", (int) std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count());

    auto* window = w.window();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Ostrel Test Sine");
    ASSERT_NE (window->getCurrentEditor(), nullptr);
    EXPECT_EQ (window->getContentComponent(), window->getCurrentEditor());
    EXPECT_EQ (window->getCurrentEditor()->getWidth(), 320);
    EXPECT_FALSE (bounds.file.exists()) << "placing the window stores nothing";

    pump (300);
    const auto content = window->getContentComponent();
    EXPECT_EQ (screenPixel (*window, content->getBounds().getCentre()), juce::Colour (fixtureColour));

    // A move alone stores nothing; the close button stores the moved rectangle.
    const auto before = bounds.file.exists() ? bounds.file.loadFileAsString() : juce::String();
    window->setTopLeftPosition (window->getX() + 37, window->getY() + 21);
    const auto moved = window->getBounds();
    EXPECT_EQ (bounds.file.exists() ? bounds.file.loadFileAsString() : juce::String(), before);
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getCurrentEditor(), nullptr);
    EXPECT_TRUE (window->getCurrentPluginId().isEmpty());

    juce::PluginDescription description;
    w.rig.track().getHostedPlugin()->fillInPluginDescription (description);
    const auto id = description.createIdentifierString();
    EXPECT_EQ (KSPluginWindowBounds::find (*KSPluginWindowBounds::load (bounds.file), id), moved);

    // Closed, nothing further is stored.
    const auto stored = bounds.file.loadFileAsString();
    window->setBounds (window->getBounds().translated (5, 5).withSizeKeepingCentre (400, 300));
    window->saveCurrentWindowBounds();
    EXPECT_EQ (bounds.file.loadFileAsString(), stored);

    // Shown again: back at the stored rectangle.
    w.rig.slot.showPluginWindow();
    EXPECT_EQ (window->getBounds(), moved);
    EXPECT_TRUE (window->isVisible());
}

TEST (PluginWindow, theKnobsPlainClickOpensTheWindowAndADragDoesNot)
{
    KSTEST_REQUIRE_X_DISPLAY();
    TempBounds bounds;
    WindowRig w (bounds.file);
    auto& knob = w.rig.slot.getVolumeKnob();
    const juce::Point<float> from { 10.0f, 10.0f };

    knob.mouseDown (mouseAt (knob, from));
    knob.mouseDrag (mouseAt (knob, { 10.0f, 14.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, from));
    knob.mouseDrag (mouseAt (knob, from, juce::ModifierKeys::leftButtonModifier, 1, true, from));
    knob.mouseUp (mouseAt (knob, from, juce::ModifierKeys(), 1, true, from));
    EXPECT_EQ (w.window(), nullptr);

    widgettest::click (knob, from);
    ASSERT_NE (w.window(), nullptr);
    EXPECT_TRUE (w.window()->isVisible());
}

namespace
{
std::atomic<int> forks { 0 };
std::atomic<bool> countingForks { false };

void countFork()
{
    if (countingForks.load())
        ++forks;
}
} // namespace

// The hosted instrument's JUCE asks the desktop for its theme when it starts: with no desktop
// settings on the server it starts /usr/bin/gsettings, a fork of this process from one of the
// instrument's threads while the others run, whose child allocates before it starts the program
// and can stop there for good (the private server publishes the settings, KSXDisplay.h).
TEST (PluginWindow, hostingTheInstrumentAndShowingItsEditorStartNoProcess)
{
    KSTEST_REQUIRE_X_DISPLAY();
    TempBounds bounds;

    [[maybe_unused]] static const auto registered = ::pthread_atfork (countFork, nullptr, nullptr);
    forks = 0;
    countingForks = true;
    {
        WindowRig w (bounds.file);
        w.rig.slot.showPluginWindow();
        ASSERT_NE (w.window()->getCurrentEditor(), nullptr);
        pump (300);
    }
    countingForks = false;

    EXPECT_EQ (forks.load(), 0);
}

TEST (PluginWindow, theEditorGoesBeforeItsPluginOnEveryPath)
{
    KSTEST_REQUIRE_X_DISPLAY();
    TempBounds bounds;

    {
        // Replaced by a built-in sound: the window lets go first and hides.
        WindowRig w (bounds.file);
        w.rig.slot.showPluginWindow();
        ASSERT_NE (w.window()->getCurrentEditor(), nullptr);
        w.rig.track().setInternalInstrument (KSAudioTrackManager::InternalInstrument::basicSine);
        EXPECT_EQ (w.window()->getCurrentEditor(), nullptr);
        EXPECT_FALSE (w.window()->isVisible());
        EXPECT_EQ (w.rig.slot.getNameLabel().getText(), "Basic Sine");
    }

    {
        // Replaced by the same plug-in again: the new instance's editor is shown.
        WindowRig w (bounds.file);
        w.rig.slot.showPluginWindow();
        w.rig.track().setInstrumentPlugin (fixtureDescription());
        EXPECT_EQ (w.window()->getCurrentEditor(), nullptr);
        w.rig.slot.showPluginWindow();
        EXPECT_EQ (w.window()->getCurrentInstance(), w.rig.track().getHostedPlugin());
        EXPECT_NE (w.window()->getCurrentEditor(), nullptr);
    }

    {
        // The whole rig goes with the window open (ASan sees any use after free).
        WindowRig w (bounds.file);
        w.rig.slot.showPluginWindow();
        EXPECT_TRUE (w.window()->isVisible());
    }
}

TEST (PluginWindow, aFailedLoadKeepsTheInstrumentAndOpensNothing)
{
    KSTEST_REQUIRE_X_DISPLAY();
    TempBounds bounds;
    WindowRig w (bounds.file);
    auto* hosted = w.rig.track().getHostedPlugin();
    ASSERT_NE (hosted, nullptr);

    // What the browser does on a double click: the track's load, then onPluginLoaded.
    w.rig.slot.showPluginBrowser();
    w.rig.slot.showPluginBrowser();
    w.rig.track().setInstrumentPlugin (missingDescription());
    w.rig.slot.getPluginBrowser()->onPluginLoaded();

    EXPECT_EQ (w.rig.track().getHostedPlugin(), hosted);
    EXPECT_EQ (w.rig.slot.getNameLabel().getText(), "Ostrel Test Sine");
    EXPECT_TRUE (w.window() == nullptr || ! w.window()->isVisible());

    // A load that works shows the editor.
    w.rig.track().setInstrumentPlugin (fixtureDescription());
    w.rig.slot.getPluginBrowser()->onPluginLoaded();
    ASSERT_NE (w.window(), nullptr);
    EXPECT_TRUE (w.window()->isVisible());
}

TEST (PluginWindow, inAPluginShowingAndClosingLeaveKeyboardFocusAlone)
{
    KSTEST_REQUIRE_X_DISPLAY();
    const widgettest::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    TempBounds bounds;
    WindowRig w (bounds.file);
    juce::TextEditor field;
    w.rig.editor.addAndMakeVisible (field);
    field.setBounds (10, 10, 100, 24);
    field.grabKeyboardFocus();
    pump (50);
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // The window takes nothing, neither at once nor once the X server has mapped it: JUCE's
    // Linux VST3 editor is an XEmbed window that asks for the focus then (and a window manager
    // focuses a newly mapped window). Closing leaves it where it is.
    for (int show = 0; show < 2; ++show)
    {
        w.rig.slot.showPluginWindow();
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), focused) << show;
        pump (500);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), focused) << show;
        w.window()->closeButtonPressed();
        pump (50);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), focused) << show;
    }
    w.rig.editor.removeChildComponent (&field);
}
