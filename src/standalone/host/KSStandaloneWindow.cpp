/*
 * Builds and takes down the main window around its holder, and carries out a quit that waits for
 * modal components. The holder has to exist before its editor can become the content, and the
 * destructor undoes this in reverse. A quit request runs as a chain of delayed calls, each with
 * one retry fewer, until nothing is modal or the retries are used up.
 */
#include "standalone/host/KSStandaloneWindow.h"

#include "ui/editor/KSEditor.h"
#include "ui/look/KSLook.h"

KSStandaloneWindow::KSStandaloneWindow (const juce::String& title, std::unique_ptr<juce::AudioIODeviceType> deviceType,
                                        const juce::MemoryBlock& initialState)
    : juce::DocumentWindow (title, KSColours::editorBackground, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    setLookAndFeel (&look);
    setBackgroundColour (KSColours::editorBackground);
    repaint();
    setDropShadowEnabled (false);

    holder = std::make_unique<KSStandaloneHolder> (std::move (deviceType), nullptr, initialState);

    setUsingNativeTitleBar (false);
    setResizable (false, false);

    if (holder->editor != nullptr)
        setContentNonOwned (holder->editor.get(), true);

    // With an editor as content the window has already taken the editor's size, so this just moves
    // it to the centre.
    centreWithSize (getWidth(), getHeight());
#if JUCE_WINDOWS
    applyBorderColour();
#endif
}

#if JUCE_WINDOWS
void KSStandaloneWindow::applyBorderColour (KSWindowBorder::AttributeSetter& setter)
{
    KSWindowBorder::apply (*this, KSColours::editorBackground, setter);
}
#endif

KSStandaloneWindow::~KSStandaloneWindow()
{
    // The editor belongs to the holder, so the window lets go of it first. The look is a member
    // and is destroyed before the base class, hence the detaching below.
    clearContentComponent();
    holder.reset();
    setLookAndFeel (nullptr);
}

void KSStandaloneWindow::closeButtonPressed()
{
    if (onCloseButton)
        onCloseButton();
    else
        juce::JUCEApplicationBase::quit();
}

//==============================================================================
KSStandaloneQuitRequest KSStandaloneQuitRequest::forApplication()
{
    return {
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); },
        [] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); },
        [] { juce::JUCEApplicationBase::quit(); },
    };
}

namespace
{
/** JUCE's timer thread counts the time it slept before a timer was added towards that timer,
    so callAfterDelay can fire early: this waits again for whatever is left.
*/
void callAt (double dueMs, std::function<void()> callback)
{
    const auto left = dueMs - juce::Time::getMillisecondCounterHiRes();

    // Less than half a millisecond left counts as due, otherwise the remainder is waited for
    // again.
    if (left <= 0.5)
    {
        callback();
        return;
    }

    juce::Timer::callAfterDelay (juce::jmax (1, juce::roundToInt (left)), [dueMs, callback = std::move (callback)]() mutable
                                 { callAt (dueMs, std::move (callback)); });
}
} // namespace

void KSStandaloneQuitRequest::run (int retriesLeft) const
{
    if (countModalComponents() == 0 || retriesLeft <= 0)
    {
        quit();
        return;
    }

    dismissModalComponents();
    // The lambda holds a copy of the request, since the caller's own may be gone when it runs.
    callAt (juce::Time::getMillisecondCounterHiRes() + retryDelayMs, [request = *this, retriesLeft] { request.run (retriesLeft - 1); });
}
