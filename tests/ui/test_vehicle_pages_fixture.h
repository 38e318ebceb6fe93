// A small network for the vehicle and road-speed pages, imported by the
// library from a shapefile written here with GDAL: four links in a row with
// the road classes 1, 3, 5, 3, limits 1 and 3 and an avoid pattern; its
// source table "roads.shp" (and "small.shp", two records) in the folder
// connection "src". The network's settings name avoid bits 1, 2 and 4 (not
// 3) and give the captions of limits 1 and 3.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <functional>

#include <ogr_srs_api.h>

#include "Kelvane.Frame.RoadSpeed.h"
#include "Kelvane.Frame.Vehicle.h"
#include "Kelvane.Network.h"
#include "app/network_fixtures.h"
#include "main_form_fixture.h"

namespace kelvane_test {

// A group's title or a button's caption.
inline QString Caption(QWidget* AWidget) {
    if (auto* g = qobject_cast<QGroupBox*>(AWidget)) return g->title();
    if (auto* b = qobject_cast<QAbstractButton*>(AWidget)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(AWidget)) return l->text();
    return {};
}

// The texts of every label, in creation order.
inline QStringList Labels(QWidget* AParent) {
    QStringList labels;
    for (QLabel* l : AParent->findChildren<QLabel*>()) labels << l->text();
    return labels;
}

struct TRoadRecord {
    int RoadClass, Lim1, Lim3, Avoid, Speed, Duration;
};

class VehiclePagesTest : public MainFormTest {
protected:
    std::string Src() const { return (dir_ / "src").string(); }
    std::string Folder() const { return (dir_ / "town").string(); }

    // A line layer in metres with the numeric fields roadclass, lim1, lim3, avoid,
    // speed, duration and the text field name.
    static void WriteRoads(const std::string& APath, const std::vector<TRoadRecord>& ARecords) {
        GDALAllRegister();
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), APath.c_str(), 0, 0, 0, GDT_Unknown,
                                     nullptr);
        ASSERT_NE(ds, nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 32631);
        OGRLayerH l = GDALDatasetCreateLayer(ds, fs::path(APath).stem().c_str(), srs, wkbLineString, nullptr);
        OSRRelease(srs);
        const char* ints[] = {"roadclass", "lim1", "lim3", "avoid", "speed", "duration"};
        for (const char* f : ints) {
            OGRFieldDefnH d = OGR_Fld_Create(f, OFTInteger);
            OGR_L_CreateField(l, d, 1);
            OGR_Fld_Destroy(d);
        }
        OGRFieldDefnH name = OGR_Fld_Create("name", OFTString);
        OGR_L_CreateField(l, name, 1);
        OGR_Fld_Destroy(name);
        int x = 0;
        for (const TRoadRecord& r : ARecords) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(l));
            const int values[] = {r.RoadClass, r.Lim1, r.Lim3, r.Avoid, r.Speed, r.Duration};
            for (int i = 0; i < 6; ++i) OGR_F_SetFieldInteger(f, i, values[i]);
            OGR_F_SetFieldString(f, 6, "road");
            char wkt[96];
            std::snprintf(wkt, sizeof wkt, "LINESTRING (%d 0, %d 0)", x, x + 100);
            x += 100;
            char* p = wkt;
            OGRGeometryH g = nullptr;
            OGR_G_CreateFromWkt(&p, nullptr, &g);
            OGR_F_SetGeometryDirectly(f, g);
            EXPECT_EQ(OGR_L_CreateFeature(l, f), OGRERR_NONE);
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
    }

    // The network folder with its settings; AVehicle is the text of its one
    // vehicle section, ATable the source table's name.
    void MakeTown(const std::string& AVehicle, const std::string& ATable = "roads.shp") {
        fs::create_directories(Src());
        const std::string roads = Src() + "/roads.shp";
        WriteRoads(roads, {{1, 40, 7, 1, 50, 10}, {3, 40, 7, 2, 30, 20}, {5, 0, 0, 4, 30, 30}, {3, 0, 0, 0, 50, 40}});
        WriteRoads(Src() + "/small.shp", {{1, 0, 0, 0, 10, 10}, {1, 0, 0, 0, 10, 10}});
        TImportFields f;
        f.Attribute = "roadclass";
        f.Limit1 = "lim1";
        f.Avoid = "avoid";
        ImportNetwork(roads, Folder(), f);
        tarnex::TImportAttributes lim3;
        lim3.SetDirectory(Folder() + "/");
        lim3.Add(Src() + "/roads.dbf");
        lim3.SetLimitFileIndex(3);
        lim3.ExecuteLimit(0, "lim3", tarnex::fkDBF, 0, 1);
        tarnex::testfiles::WriteFileText(
            Folder() + "/Kelvane2_Network.ini",
            "[Settings]\r\nName=Town\r\nAttributes=1\r\nSpatialindex=1\r\nLimit1=1\r\nLimit2=0\r\nLimit3=1\r\n"
            "Avoid1=1\r\nLimit1caption=Height\r\nLimit3caption=Weight\r\nAvoid1_1=Motorway\r\n"
            "Avoid1_2=Ferry & Toll\r\nAvoid1_4=Steps\r\n[Info]\r\nConnection=1\r\nTable=" +
                ATable + "\r\nAttributefield=roadclass\r\nLimit1field=lim1\r\nLimit3field=lim3\r\nAvoid1field=avoid\r\n" +
                AVehicle);
        WriteIni(FolderSection(1, "src", Src()) + "[network001]\r\npath=" + Folder() + "\r\n");
    }

    TKelvaneNetwork& OpenTown() {
        Start();
        auto* node = NodeAs<TNetworkNode>("Town");
        EXPECT_NE(node, nullptr);
        node->Open();
        EXPECT_TRUE(node->Network()->Active()) << LogTextOrEmpty();
        return *node->Network();
    }

    std::string NetworkIni() const { return tarnex::testfiles::ReadFileText(Folder() + "/Kelvane2_Network.ini"); }

    template <class T>
    T* PageChild(const char* AName) const {
        QWidget* page = Controller().CurrentFrame();
        return page ? page->findChild<T*>(AName) : nullptr;
    }

    // Runs AOnDialog on the next modal dialog, after the event loop starts it.
    static void WhenModal(std::function<void(QWidget*)> AOnDialog) {
        QTimer::singleShot(0, [AOnDialog] {
            if (QWidget* w = QApplication::activeModalWidget()) AOnDialog(w);
        });
    }
};

}  // namespace kelvane_test
