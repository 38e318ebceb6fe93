// A network folder with everything TNetwork opens: the graph files of
// tests/support/network_folder.h plus the shape files and, when asked, the
// external id index (id of link i: 1000 + i) and the spatial index.
#pragma once

#include <string>
#include <vector>

#include "support/network_folder.h"
#include "network/tarnex_coord3file.h"
#include "network/tarnex_externid.h"
#include "foundation/tarnex_io.h"
#include "network/tarnex_networkfiles.h"
#include "network/tarnex_quadtree.h"

namespace tarnex_test {

inline TTestNetworkFolder WriteOpenableNetwork(const std::string& Dir, const TTestNetwork& net,
                                               bool SpatialIndex = false, bool ExternalIds = false) {
    TTestNetworkFolder f = WriteNetworkFolder(Dir, net);
    {
        tarnex::TCoord3FileWriter w(f.Directory, net.Key);
        for (const TTestLink& l : net.Links) {
            std::vector<tarnex::TFloatPoint> inner;
            if (l.Shape.size() > 2) inner.assign(l.Shape.begin() + 1, l.Shape.end() - 1);
            w.Add(inner);
        }
        w.Finish();
    }
    if (ExternalIds) {
        std::vector<int32_t> ids;
        for (size_t i = 0; i < net.Links.size(); ++i) ids.push_back(1001 + static_cast<int32_t>(i));
        tarnex::WriteExternalIdIndexFiles(f.Directory, ids);
    }
    if (SpatialIndex) {
        // As in the import: the index is built while link.bin is still plain,
        // and link.bin is scrambled afterwards.
        const auto writeLinks = [&](int64_t key) {
            tarnex::TVeskFileStream s(f.Directory + tarnex::LinkFileName, tarnex::fmCreate);
            tarnex::WriteLinks(s, f.Graph.Fromnode, f.Graph.tonode, f.Graph.LinkCount, key);
        };
        if (net.Key != 0) writeLinks(0);
        tarnex::TQuadTreeSetup b;
        b.SetDirectory(f.Directory);
        b.Build(net.Key, nullptr);
        if (net.Key != 0) writeLinks(net.Key);
    }
    return f;
}

// A straight link between two points.
inline TTestLink Straight(double x1, double y1, double x2, double y2, uint16_t attribute = 0) {
    TTestLink l;
    l.Shape = {{x1, y1}, {x2, y2}};
    l.Attribute = attribute;
    return l;
}

}  // namespace tarnex_test
