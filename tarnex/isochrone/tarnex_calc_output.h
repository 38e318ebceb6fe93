// The writer of one output operation of a calculator. Every product of this
// folder writes through it, so that the in-memory table of gfArray lands in
// the calculator's GISarray and the text of gfGeoJSON in its GeoJSON, never
// in the network's. A writer left without Finish (an exception on the way)
// is dropped, so that no half-written layer stays behind looking complete.
#pragma once

#include <memory>
#include <string>

#include "gis/tarnex_giswriter.h"

namespace tarnex {

class TCalc;

class TCalcOutput {
public:
    // The network's writer for filename and GF.
    TCalcOutput(TCalc& calc, const std::string& filename, TGISFormat GF);
    // A writer made elsewhere (a test's recording writer).
    TCalcOutput(TCalc& calc, std::unique_ptr<TGISWriter> writer, TGISFormat GF);
    ~TCalcOutput();
    TCalcOutput(const TCalcOutput&) = delete;
    TCalcOutput& operator=(const TCalcOutput&) = delete;

    TGISWriter& W() { return *FWriter; }

    // Closes the writer (drop: drops it, an empty result leaves no file) and
    // hands the GeoJSON text to the calculator. A Close that fails drops
    // what was written and raises.
    void Finish(bool drop = false);

private:
    void Drop() noexcept;

    TCalc& FCalc;
    TGISFormat FFormat;
    std::unique_ptr<TGISWriter> FWriter;
    bool FFinished = false;
};

}  // namespace tarnex
