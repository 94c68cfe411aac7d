/*
 * Runs the standalone window and its quit request on a real X display with the JUCE message loop.
 * The tests run on the message thread, so clicks, modal callbacks and delayed retries arrive only
 * while a test pumps the loop through the two helpers below. The window gets a fake audio device
 * type, and the quit requests get counting or timing lambdas in place of a real quit.
 */
#include "FakeAudioDevice.h"

#include "support/KSXDisplay.h"

#include "standalone/host/KSStandaloneWindow.h"
#include "ui/editor/KSEditor.h"

#include <gtest/gtest.h>

namespace
{
void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// The condition is tested before each 5 ms slice, so one that already holds returns without
// dispatching. It is called once more at the end, so it must be repeatable.
template <typename Condition>
bool pumpUntil (int milliseconds, Condition condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}
} // namespace

TEST (KSStandaloneWindow, showsTheEditorFollowsItsSizeAndHasNoMaximiseButton)
{
    KSTEST_REQUIRE_X_DISPLAY();
    kstest::FakeAudioDevice* device = nullptr;
    KSStandaloneWindow window ("Ostrel 4", std::make_unique<kstest::FakeAudioDeviceType> (&device));
    window.setVisible (true);

    auto* editor = window.getHolder().editor.get();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (window.getContentComponent(), editor);
    EXPECT_EQ (window.getName(), "Ostrel 4");
    EXPECT_NE (window.getCloseButton(), nullptr);
    EXPECT_NE (window.getMinimiseButton(), nullptr);
    EXPECT_EQ (window.getMaximiseButton(), nullptr);
    EXPECT_FALSE (window.isResizable());
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getContentComponent()->getWidth(), KSEditor::defaultWidth);

    editor->setSize (1280, 960);
    EXPECT_EQ (window.getWidth() - window.getBorderThickness().getLeftAndRight(), 1280);
    EXPECT_EQ (window.getContentComponent()->getHeight(), 960);
    // A lower bound only, since the window's border may add height beyond the title bar.
    EXPECT_GE (window.getHeight(), 960 + window.getTitleBarHeight());

    int closes = 0;
    window.onCloseButton = [&] { ++closes; };
    // triggerClick posts the click instead of calling the handler, hence the pumping below.
    window.getCloseButton()->triggerClick();
    EXPECT_TRUE (pumpUntil (1000, [&] { return closes == 1; }));
}

TEST (KSStandaloneQuitRequest, dismissesTheDialogWithResultZeroAndQuitsAbout100msLater)
{
    KSTEST_REQUIRE_X_DISPLAY();
    juce::Component dialog;
    dialog.setSize (100, 100);
    dialog.addToDesktop (0);
    dialog.setVisible (true);
    // -1 tells a callback that never ran from one that delivered 0.
    int result = -1;
    dialog.enterModalState (false, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }));
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);

    auto request = KSStandaloneQuitRequest::forApplication();
    double quitAt = 0;
    // Replaces the real quit, which would end the message loop the remaining tests need.
    request.quit = [&] { quitAt = juce::Time::getMillisecondCounterHiRes(); };
    const auto start = juce::Time::getMillisecondCounterHiRes();
    request.run();

    EXPECT_EQ (quitAt, 0.0) << "not while the dialog is open";
    ASSERT_TRUE (pumpUntil (2000, [&] { return quitAt > 0; }));
    EXPECT_EQ (result, 0);
    // 5 ms below the nominal 100 ms, to allow for timer granularity.
    EXPECT_GE (quitAt - start, 95.0);
    EXPECT_LT (quitAt - start, 400.0);
}

TEST (KSStandaloneQuitRequest, quitsAtOnceWithoutModalsAndAnywayWhenOneNeverLeaves)
{
    int quits = 0, dismissals = 0;
    KSStandaloneQuitRequest none { [] { return 0; }, [&] { ++dismissals; }, [&] { ++quits; } };
    none.run();
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (dismissals, 0);

    KSStandaloneQuitRequest stuck { [] { return 1; }, [&] { ++dismissals; }, [&] { ++quits; } };
    const auto start = juce::Time::getMillisecondCounter();
    // The modal count stays at 1, so all five tries dismiss: at about 100 ms each that is some 500
    // ms, checked below as at least 450.
    stuck.run (5);
    ASSERT_TRUE (pumpUntil (3000, [&] { return quits == 2; })) << "a modal that never leaves still lets the application quit";
    EXPECT_EQ (dismissals, 5);
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 450u);
    // Long enough for about three more tries, so a retry still running would show up as a third
    // quit.
    pumpFor (300);
    EXPECT_EQ (quits, 2) << "and only once";
}
