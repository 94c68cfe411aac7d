#pragma once

#include "model/KSPopupController.h"
#include "ui/look/KSDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    The editor's popup host: a transparent layer over the whole editor that shows every
    message of the model's popup queue (KSPopupController) as its own Popup, stacked in the
    middle with the newest on top, dims the editor behind them and hides itself again when the
    last one is closed.

    The editor adds it as a hidden child above every other panel and then calls showOnTop()
    once, so that messages queued while no editor was open appear at once. A click on the
    dimmed area clicks the newest popup's Escape button (Ok, Close, Import To Sequencer, Cancel
    or No, the first that exists).

    A popup's answer runs from its own button click; the popup is hidden at once and deleted
    only after the click has returned (a posted call holding safe pointers to the host and the
    popup), so nothing of it is touched after its deletion, whatever the answer's callback does.

    Message thread only; the controller must outlive the host.
*/
class KSPopupComponent : public juce::Component,
                         private KSPopupController::Listener
{
public:
    /** Result values of the answering buttons. */
    enum Result : int
    {
        resultCancel = -1,          ///< Cancel
        resultNo = 0,               ///< No, Close, Import To Sequencer
        resultYes = 1,              ///< Yes, Rescan, Create Whole Riff
        resultImportAsIs = 2        ///< Import As Is
    };

    /** One message box: a title, the message and one to three buttons (and, for the MIDI
        import, a close icon). It is the look of its own text buttons. Created by the host
        from one queue entry; lives until one of its buttons closes it.
    */
    class Popup : public juce::Component,
                  private juce::LookAndFeel_V4
    {
    public:
        Popup (KSPopupComponent* owner, KSPopupType type, juce::String text, std::function<void (int)> resultCallback);
        ~Popup() override;

        /** The title drawn at the top: "MIDI Import" for type 15, "Error" for 0-14, "Warning" above. */
        static juce::String getTitle (KSPopupType type);
        /** The label's text: the type's fixed lead text with the entry's text in its place.
            Types without a fixed text of their own (5, 11, 12, 14, 20) show the entry's text alone.
        */
        static juce::String getMessageText (KSPopupType type, const juce::String& text);

        KSPopupType getType() const noexcept { return type; }

        /** The first existing of Ok, Close, Import To Sequencer, Cancel, No: what a click
            outside the popup clicks. Never null.
        */
        juce::Button* getEscapeButton() const noexcept;

        /** True once a button has answered or closed it (it is hidden, waiting for deletion). */
        bool isClosing() const noexcept { return closing; }

        /** The popup's text buttons in the order they were made, then the close icon. */
        std::vector<juce::Button*> getButtons() const;

        void paint (juce::Graphics&) override;
        void resized() override;

        const KSPopupType type;
        KSPopupComponent* const owner;

        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::TextButton> okButton, yesButton, noButton, cancelButton, rescanButton, closeButton,
            importToSequencerButton, createWholeRiffButton, importAsIsButton;
        std::unique_ptr<KSDrawableButton> closeImportButton;

    private:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

        /** Makes a text button with its text and shortcut; a result of nullopt only closes. */
        std::unique_ptr<juce::TextButton> makeButton (const juce::String& text, std::optional<int> result,
                                                      std::optional<int> keyCode, const std::function<void (int)>& callback);
        /** The action of every button: answer (when it has a result), hide, ask the host to delete. */
        void answer (std::optional<int> result, const std::function<void (int)>& callback);

        bool closing = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Popup)
    };

    explicit KSPopupComponent (KSPopupController& controller);
    ~KSPopupComponent() override;

    /** With a parent and at least one open popup: lays out, shows the host always on top and
        in front, and lets the newest popup take the keyboard focus when showing.
    */
    void showOnTop();

    /** The open popups, oldest first (closing ones, hidden and waiting for deletion, included). */
    const std::vector<std::unique_ptr<Popup>>& getPopups() const noexcept { return popups; }
    /** The newest popup that is not closing, or null. */
    Popup* getTopPopup() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void messageAdded() override;
    /** A popup's button answered: hide the host when no other popup stays open, and delete the
        popup once the click has returned.
    */
    void popupClosing (Popup& popup);
    void removePopup (Popup* popup);

    KSPopupController& popupController;
    std::vector<std::unique_ptr<Popup>> popups;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPopupComponent)
};
