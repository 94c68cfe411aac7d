#pragma once

#include "standalone/host/KSStandaloneHolder.h"
#include "ui/look/KSDefaultLAF.h"

#if JUCE_WINDOWS
    #include "ui/windows/KSWindowBorder.h"
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The standalone application's main window: the title "Ostrel 4", the minimise and close
    buttons (no maximise button), JUCE's own title bar in the program's look, and the holder's
    editor as its content (not owned), which the window's size follows. The window owns the
    holder, so the processor, the editor and the devices live exactly as long as the window.

    The close button quits the application at once (onCloseButton). Message thread.
*/
class KSStandaloneWindow : public juce::DocumentWindow
{
public:
    /** deviceType and initialState as for KSStandaloneHolder: null for the system's devices,
        empty for no state.
    */
    explicit KSStandaloneWindow (const juce::String& title, std::unique_ptr<juce::AudioIODeviceType> deviceType = nullptr,
                                 const juce::MemoryBlock& initialState = {});
    ~KSStandaloneWindow() override;

    void closeButtonPressed() override;

    KSStandaloneHolder& getHolder() noexcept { return *holder; }

    /** Called by the close button; quits the application unless set otherwise (tests). */
    std::function<void()> onCloseButton;

#if JUCE_WINDOWS
    /** Colours the border that the desktop window manager draws around the window with the
        window's background. The constructor calls it (the window is on the desktop, still
        hidden), and the application again once it has made the window visible. */
    void applyBorderColour (KSWindowBorder::AttributeSetter& setter = KSWindowBorder::systemAttributeSetter());
#endif

private:
    std::unique_ptr<KSStandaloneHolder> holder;
    KSDefaultLAF look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSStandaloneWindow)
};

/**
    A quit that the system asks for: modal components are dismissed first (each with result 0)
    and the check repeats 100 ms later, until none is left; then the application quits. A modal
    component that never leaves would keep the quit waiting for ever: after maximumRetries
    checks the application quits anyway.

    The steps are functions so that the tests can drive them; the default ones are JUCE's modal
    component manager and JUCEApplicationBase::quit. Message thread.
*/
struct KSStandaloneQuitRequest
{
    static constexpr int retryDelayMs = 100;
    static constexpr int maximumRetries = 30;

    std::function<int()> countModalComponents;
    std::function<void()> dismissModalComponents;
    std::function<void()> quit;

    /** JUCE's modal component manager and the application's quit. */
    static KSStandaloneQuitRequest forApplication();

    /** Quits now when nothing is modal, else dismisses and checks again after 100 ms. */
    void run (int retriesLeft = maximumRetries) const;
};
