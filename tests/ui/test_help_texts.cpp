// The guide (data/help, as F1 opens it) quotes the end messages a Cancel
// leads to and the window's steps that cannot be stopped as the program
// says them, and names the files of the network export and the topology
// checks as they are written (the names are compared with their case).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Kelvane.BatchJobs.Isochrone.h"
#include "Kelvane.Frame.Calc.h"
#include "Kelvane.Frame.SpatialJoin.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Network.Export.h"
#include "Kelvane.Network.Topology.h"
#include "support/test_files.h"

namespace {

using namespace kelvane;

// The guide's text as a reader sees it: without tags, a line break read
// as a blank.
std::string GuideText() {
    const std::string help =
        tarnex::testfiles::ReadFileText(std::string(KELVANE_SOURCE_DIR) + "/data/help/" + HelpFileName);
    std::string text;
    bool tag = false;
    for (const char c : help) {
        if (c == '<') tag = true;
        else if (c == '>') tag = false;
        else if (!tag) text += c == '\n' ? ' ' : c;
    }
    return text;
}

// True when AText holds AWord as a word of its own.
bool HasWord(const std::string& AText, const std::string& AWord) {
    const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = AText.find(AWord); at != std::string::npos; at = AText.find(AWord, at + 1)) {
        const size_t end = at + AWord.size();
        if ((at == 0 || !letter(AText[at - 1])) && (end == AText.size() || !letter(AText[end]))) return true;
    }
    return false;
}

TEST(HelpTexts, TheGuideQuotesTheCancelMessagesAndNamesTheOutputFiles) {
    const std::string guide = GuideText();
    for (const char* said : {MsgCancelledNothingWritten, MsgFileGeneratedPartially, MsgFileGenerated,
                             MsgJoinFileGeneratedPartially, MsgJoinFileGenerated, MsgWritingPolygons,
                             MsgWritingFinishedPart})
        EXPECT_NE(guide.find('"' + std::string(said) + '"'), std::string::npos) << said;
    for (const TExportLayer& l : {ExportLinksLayer, ExportNodesLayer, ExportTurnsLayer})
        EXPECT_NE(guide.find(std::string(l.File) + ".*"), std::string::npos) << l.File;
    for (const TTopologyOutput& o :
         {TopologyObjectCheck, TopologyShortLinks, TopologyLoopLinks, TopologyParallelLinks, TopologyNonConnectedN,
          TopologyNonConnectedL, TopologyOverPasses, TopologySubNet, TopologySubNetEx, TopologyCulDeSacCurb})
        EXPECT_TRUE(HasWord(guide, o.File)) << o.File;
}

}  // namespace
