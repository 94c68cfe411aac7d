#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    File and folder dialogs behind one seam (the library page's pack and image choosers, the
    plug-in browser's folder list): the caller describes the dialog it wants and is answered
    later, on the message thread, with the chosen file's address (an empty URL when the dialog
    was cancelled). Each caller holds one chooser; the native one keeps a single
    juce::FileChooser alive while it is open, and launching another replaces (and so cancels)
    it. Tests install a chooser of their own that answers with whatever they choose, so no
    dialog is ever shown. Message thread only.
*/
class KSFileChooser
{
public:
    struct Request
    {
        juce::String title;
        /** The folder to start in, or a file whose name the dialog proposes. */
        juce::File initialFileOrDirectory;
        /** Wildcard patterns separated by ";", e.g. "*.jpg;*.png". */
        juce::String filePatterns;
        /** juce::FileBrowserComponent::FileChooserFlags, or-ed. */
        int flags = 0;
    };

    using ResultCallback = std::function<void (const juce::URL& result)>;

    virtual ~KSFileChooser() = default;

    /** Opens a dialog; the callback runs once it has been answered or cancelled. A callback
        that may outlive what it works on holds a safe pointer.
    */
    virtual void launch (const Request& request, ResultCallback onResult) = 0;

    /** The system's native dialog, without a parent component. */
    static std::unique_ptr<KSFileChooser> createNative();
};
