#include "model/KSGlobalSettingsManager.h"
#include "model/KSManagerTestSupport.h"
#include "model/KSUserScales.h"
#include "support/KSChildProcess.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// Every XML the program reads from outside (a host's version-1 chunk, "settings.ksx",
// "scales.xml") passes the byte check before JUCE 7.0.5's parser, which loops for ever on text
// such as this. Each read runs in a child process with a time limit, so a regression fails
// instead of hanging the suite.
namespace
{
const char* const parserTrap = "<F><?a?>x</F>";

juce::MemoryBlock versionOneChunk (const juce::String& text)
{
    // The form juce::AudioProcessor::copyXmlToBinary gives a host.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::File writeTemporaryFile (const juce::String& name, const juce::String& text)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ostrel-untrusted-xml-" + juce::String::toHexString (juce::Random().nextInt64()))
                          .getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}
} // namespace

TEST (UntrustedXml, aVersionOneChunkTheParserWouldHangOnIsRefusedWithThePopup)
{
    managertest::Rig rig;
    const auto chunk = versionOneChunk (parserTrap);

    ASSERT_TRUE (kstest::finishesInChildProcess (10.0, [&]
    {
        auto& popups = rig.model->getPopupController().messages;
        popups.clear();
        return ! rig.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()) && popups.size() == 1
               && popups.front().type == KSPopupType::newerVersionState;
    }));
}

TEST (UntrustedXml, settingsAndUserScaleFilesTheParserWouldHangOnReadAsUnreadable)
{
    const auto settingsFile = writeTemporaryFile ("settings.ksx", "<SETTINGS extraFontHeight=\"20\"><?a?>x</SETTINGS>");
    const auto scalesFile = writeTemporaryFile ("scales.xml", juce::String ("<Scales>") + parserTrap + "</Scales>");

    ASSERT_TRUE (kstest::finishesInChildProcess (10.0, [&]
    {
        const KSGlobalSettingsManager settings (settingsFile);
        return settings.getExtraFontHeight() == 0 && KSUserScales::readFile (scalesFile).status.failed();
    }));

    settingsFile.getParentDirectory().deleteRecursively();
    scalesFile.getParentDirectory().deleteRecursively();
}
