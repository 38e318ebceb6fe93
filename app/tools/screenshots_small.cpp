// Scenes of the pages in the smallest window the program allows: the
// isochrone page (at the top, then scrolled down to Execute), the vehicle
// page and the road-speed page, each scrolling in the box beside the tree.
#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidgetItem>

#include "Kelvane.Client.h"
#include "Kelvane.Database.h"
#include "Kelvane.Frame.h"
#include "Kelvane.MainForm.h"
#include "Kelvane.Screenshots.h"
#include "Kelvane.TreeController.h"
#include "Kelvane.TreeNodes.h"

namespace screenshots {
namespace {

// The window at its smallest, the sample network open; the windows to close
// after the picture.
TWindows Small() {
    TWindows w;
    w.push_back(KeepFormSize());
    OpenSampleNetwork();
    Form().resize(kelvane::MainMinimumWidth, kelvane::MainMinimumHeight);
    Settle();
    return w;
}


TWindows IsochronePage(bool AScrolled) {
    TWindows w = Small();
    Form().Client().Isochrone();
    Choose("ComboBoxTable", "OSM SHP Sample:points.shp");
    Choose("ComboBoxField", "NAME");
    Settle();
    if (AScrolled)
        if (auto* scroll = Form().findChild<QScrollArea*>("ScrollBoxContents"))
            if (QWidget* execute = PageControl("ButtonExecute")) scroll->ensureWidgetVisible(execute);
    return w;
}

TWindows NodePage(const char* ANode) {
    TWindows w = Small();
    if (QTreeWidgetItem* n = Node(ANode)) {
        Tree().scrollToItem(n);
        Click(n);
    }
    return w;
}

const TSceneGroup SmallWindow(700, [] {
    return std::vector<TScene>{
        {"small-isochrone-page", [] { return IsochronePage(false); }},
        {"small-isochrone-page-scrolled", [] { return IsochronePage(true); }},
        {"small-vehicle-page", [] { return NodePage("Vehicle 1"); }},
        {"small-road-speed-page", [] { return NodePage("link.spd"); }},
    };
});

}  // namespace
}  // namespace screenshots
