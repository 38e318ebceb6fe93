#include "isochrone/tarnex_calc_output.h"

#include "gis/tarnex_giswriter_array.h"
#include "network/tarnex_network.h"
#include "search/tarnex_calc.h"

namespace tarnex {

TCalcOutput::TCalcOutput(TCalc& calc, const std::string& filename, TGISFormat GF)
    : TCalcOutput(calc, calc.Network().GISoutputInit(filename, GF), GF) {}

TCalcOutput::TCalcOutput(TCalc& calc, std::unique_ptr<TGISWriter> writer, TGISFormat GF)
    : FCalc(calc), FFormat(GF), FWriter(std::move(writer)) {
    // The table outlives the writer: the caller reads it after the call.
    if (!calc.GISarray) calc.GISarray = std::make_shared<TGISArray>();
    FWriter->GISarray = calc.GISarray;
}

TCalcOutput::~TCalcOutput() {
    if (!FFinished) Drop();
}

void TCalcOutput::Drop() noexcept {
    FFinished = true;
    try {
        FWriter->Drop();
    } catch (...) {
        // The failure that brought us here is the one the caller sees.
    }
}

void TCalcOutput::Finish(bool drop) {
    if (drop) {
        FFinished = true;
        FWriter->Drop();
    } else {
        try {
            FWriter->Close();
        } catch (...) {
            // A file that could not be finished is not left behind as complete.
            Drop();
            throw;
        }
        FFinished = true;
    }
    // Also after a drop: no text of an earlier call stays behind.
    if (FFormat == gfGeoJSON) FCalc.GeoJSON = FWriter->GeoJSON;
}

}  // namespace tarnex
