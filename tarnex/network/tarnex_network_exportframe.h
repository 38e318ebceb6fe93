// The frame every network export shares: a writer from GISoutputInit, the
// network's result table for the array format, and the ending. A frame left
// without Finish (an exception on the way) drops its writer, so that no
// half-written layer stays behind looking complete.
#pragma once

#include <memory>
#include <string>

#include "gis/tarnex_giswriter.h"
#include "network/tarnex_network.h"

namespace tarnex {

class TExportFrame {
public:
    // useNetworkArray: the writer fills the network's GISarray.
    TExportFrame(TNetwork& nw, const std::string& filename, TGISFormat GF, bool useNetworkArray = true);
    ~TExportFrame();
    TExportFrame(const TExportFrame&) = delete;
    TExportFrame& operator=(const TExportFrame&) = delete;

    TGISWriter& W() { return *FWriter; }
    // Close; the GeoJSON text is kept for gfGeoJSON. drop: Drop instead of
    // Close (an empty result leaves no file). A Close that fails leaves the
    // frame unfinished, so that its layer is dropped.
    void Finish(bool drop = false);

private:
    TNetwork& FNetwork;
    TGISFormat FFormat;
    std::unique_ptr<TGISWriter> FWriter;
    bool FFinished = false;
};

// The progress of an export's walk: 0..100 over max steps.
void SetProgressWindow(TNetwork& nw, double max);

// A text value of an attribute list: in double quotes, inner quotes doubled.
std::string QuotedAttribute(const std::string& s);

}  // namespace tarnex
