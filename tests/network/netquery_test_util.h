// Shared by the tests of the network's queries, attributes and costs: a
// temporary folder with an openable network, and checks of an exception's
// class and exact text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/io_test_util.h"
#include "network/network_test_util.h"
#include "foundation/tarnex_exceptions.h"
#include "network/tarnex_network.h"
#include "network/tarnex_roadnamefile.h"

namespace tarnex_test {

// Runs f and expects exactly an exception of that class with that message.
inline void ExpectFailure(const std::function<void()>& f, const std::string& className, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception; expected " << className << " \"" << message << "\"";
    } catch (const tarnex::Exception& e) {
        EXPECT_EQ(className, e.ClassName()) << message;
        EXPECT_EQ(message, e.what());
    }
}

// One row of a table of failures.
struct TFailureCase {
    std::string Name;
    std::function<void()> Call;
    std::string ClassName;
    std::string Message;
};

inline void ExpectFailures(const std::vector<TFailureCase>& cases) {
    for (const TFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ExpectFailure(c.Call, c.ClassName, c.Message);
    }
}

class NetworkFolderTest : public TempDirTest {
protected:
    // Writes the network into a sub-folder (several networks per test).
    TTestNetworkFolder Write(const TTestNetwork& net, const std::string& sub = "net") {
        const std::string dir = Path(sub);
        std::filesystem::create_directories(dir);
        return WriteNetworkFolder(dir, net);
    }
    static void OpenIn(tarnex::TNetwork& nw, const TTestNetworkFolder& f, bool attributes = false,
                       bool spatial = false, int32_t extid = 0) {
        nw.SetDirectory(f.Directory);
        nw.Open(attributes, false, spatial, extid);
    }
    // Road-name set FileNumber of the folder, one name per link (link i gets
    // names[i - 1]), from a UTF-8 CSV as the import reads it.
    void WriteRoadNames(const TTestNetworkFolder& f, int32_t FileNumber, const std::vector<std::string>& names) {
        const std::string csv = Path("names" + std::to_string(FileNumber) + ".csv");
        std::string text;
        for (size_t i = 0; i < names.size(); ++i) text += std::to_string(i + 1) + "," + names[i] + "\r\n";
        WriteFileBytes(csv, std::vector<uint8_t>(text.begin(), text.end()));
        tarnex::TRoadNameFile importer;
        importer.Import1({csv}, f.Directory, 65001, FileNumber, 1);
    }
    // Every adjacency entry at a node, in slot order.
    static std::vector<int32_t> Entries(const tarnex::TNetwork& nw, int32_t node) {
        std::vector<int32_t> r;
        for (int32_t k = 1; k <= nw.Degree_raw(node); ++k)
            r.push_back(nw.FNodearray[static_cast<size_t>(k)][static_cast<size_t>(node)]);
        return r;
    }
    // The sign of the link's entry at the node: +1, -1, or 0 when absent.
    static int Sign(const tarnex::TNetwork& nw, int32_t node, int32_t link) {
        for (int32_t e : Entries(nw, node)) {
            if (e == link) return 1;
            if (e == -link) return -1;
        }
        return 0;
    }
};

}  // namespace tarnex_test
