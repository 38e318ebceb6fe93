// A bent grid (support/bent_network.h) written to a private folder and
// opened, its minutes in time set 0; the folder goes with the object.
// ShapesInMemory opens it with its shape points read into memory; without
// it they are read from the files on each request, as the application opens
// networks.
//
//   TBentGridOptions o;
//   o.Side = 14;
//   TBentFolder b(o);   // b.nw is open, b.Minutes[k] is link k's time
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "network/tarnex_network.h"
#include "support/bent_network.h"
#include "support/test_files.h"

namespace tarnex_test {

class TBentFolder {
public:
    explicit TBentFolder(const TBentGridOptions& o, bool ShapesInMemory = false) {
        const TTestNetwork net = BentGridNetwork(o, Minutes);
        dir_ = tarnex::testfiles::MakeTempDir("tarnex_bent");
        Folder = WriteNetworkFolder(dir_, net);
        OpenAnother(nw, ShapesInMemory);
    }
    ~TBentFolder() {
        nw.Close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TBentFolder(const TBentFolder&) = delete;
    TBentFolder& operator=(const TBentFolder&) = delete;

    // Opens the folder into another network object as nw was opened.
    void OpenAnother(tarnex::TNetwork& other, bool ShapesInMemory) const {
        other.SetDirectory(Folder.Directory);
        other.Open(true, ShapesInMemory, true, 0);
        other.CreateArrayTime(1);
        for (int32_t k = 1; k <= other.LinkCount(); ++k) other.SetTime_raw(0, k, Minutes[static_cast<size_t>(k)]);
    }

    std::vector<float> Minutes;
    TTestNetworkFolder Folder;
    tarnex::TNetwork nw;

private:
    std::string dir_;
};

}  // namespace tarnex_test
