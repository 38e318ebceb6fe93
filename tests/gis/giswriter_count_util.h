// One writer run through every object operation, for the tests that check
// that each writer counts every record it writes (tests/gis).
#pragma once

#include <string>

#include "support/gis_sample_layer.h"

namespace tarnex::gistest {

// An attribute text of the sample layer's fields.
inline std::string CountAttrib(int id, const char* name) {
    return std::to_string(id) + ",0.5," + QuoteMid(name) + ",20240101,000000000";
}

// The sample layer of a kind through every object operation that makes a
// record of that kind: AddPoint and AddPoint2 for points; AddObject with
// one to three parts (merged when asked), AddLine and AddLine2 for
// polylines; rings with holes and a second polygon for regions. Then the
// operations of the other kinds, which some formats write and others
// ignore. Returns the number of objects of the layer's own kind.
inline int32_t WriteEveryObjectPath(TGISWriter& w, TObjectTypes kind, bool merge) {
    const auto layer = MakeSampleLayer(kind, 20127);
    w.SetOptimizePLinesSections(merge);
    WriteSampleLayer(w, layer);
    auto objects = static_cast<int32_t>(layer.Records.size());
    if (kind == otPoint) {
        w.AddPoint2({7.5, 43.5}, CountAttrib(4, "point2"));
        ++objects;
        w.AddLine(7.1, 43.1, 7.2, 43.2, CountAttrib(6, "stray line"));
        w.AddLine2({7.3, 43.3}, {7.4, 43.4}, CountAttrib(7, "stray line2"));
    } else {
        if (kind == otPline) {
            w.AddLine(7.1, 43.1, 7.2, 43.2, CountAttrib(4, "line"));
            w.AddLine2({7.3, 43.3}, {7.4, 43.4}, CountAttrib(5, "line2"));
            objects += 2;
        }
        w.AddPoint(7.5, 43.5, CountAttrib(8, "stray point"));
    }
    return objects;
}

}  // namespace tarnex::gistest
