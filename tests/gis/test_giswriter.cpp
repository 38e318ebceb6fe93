// The writer protocol of TGISWriter, observed through a recording subclass,
// and the module's shared helpers and factory.
#include "gis/tarnex_giswriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/gis_sample_layer.h"
#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_functions_geometry.h"

#include "gis/tarnex_giswriter_mif.h"
#include "gis/tarnex_giswriter_dbf.h"
#include "support/expect_throw.h"

namespace tarnex {
namespace {

using Points = std::vector<TFloatPoint>;

// Records what reaches the output side of the protocol.
class TRecordingWriter : public TGISWriter {
public:
    // A section as it arrives at the output side. The points are a copy, so later changes to the
    // caller's buffer do not alter the record.
    struct Section {
        int32_t Index;
        Points Pts;
    };
    // NumParts is the count given to WriteObjectHeader. With merging on it can be smaller than the
    // count given to AddObject.
    struct Object {
        int32_t NumParts;
        std::string Attrib;
        std::vector<Section> Sections;
    };
    std::vector<Object> Objects;
    std::vector<std::pair<TFloatPoint, std::string>> PointsWritten;
    int CloseCalls = 0;
    bool AcceptAllCodepages = false;  // behaves like the EFALx writer

    // Stores the point without calling the base class, so points appear in PointsWritten and not
    // in Objects.
    void AddPoint(double X, double Y, const std::string& Attrib) override {
        PointsWritten.push_back({{X, Y}, Attrib});
    }
    // Counts the call and then lets the base class do the real closing, so its effects, such as
    // the emptied field list, can still be tested.
    void Close() override {
        ++CloseCalls;
        TGISWriter::Close();
    }

    // Access to the protected helpers.
    const std::vector<std::string>& Split(const std::string& s) {
        // The result is a reference to the writer's own list FSL, so it shows whatever the latest
        // split left there. Copy it if it has to outlive another call.
        SplitAttributes(s);
        return FSL;
    }
    std::string Encode(const std::string& s, bool* lossy = nullptr) const { return EncodeText(s, lossy); }
    void Patch(const std::string& ext) { PatchBoundsInHeader(ext, "<x1>", "<y1>", "<x2>", "<y2>"); }
    void Extend(double x, double y) { ExtendBounds(x, y); }
    int32_t NextCheck() const { return NextFileCheck; }
    bool IsOpen() const { return Fopen; }
    // In the order min x, min y, max x, max y.
    std::array<double, 4> Bounds() const { return {FXMinG, FYMinG, FXMaxG, FYMaxG}; }

protected:
    // The base class runs first. If it throws, nothing is recorded, so Objects holds just the
    // headers it accepted.
    void WriteObjectHeader(int32_t NumParts, const std::string& Attrib) override {
        TGISWriter::WriteObjectHeader(NumParts, Attrib);
        Objects.push_back({NumParts, Attrib, {}});
    }
    void WriteSection(int32_t Index, const TFloatPointArrayEx& SegList) override {
        TGISWriter::WriteSection(Index, SegList);
        // Takes Count points and not the whole of Pnt, since the buffer may be longer than its
        // valid part. The object must already have been recorded by WriteObjectHeader, as back()
        // needs a non-empty list.
        Objects.back().Sections.push_back(
            {Index, Points(SegList.Pnt.begin(), SegList.Pnt.begin() + SegList.Count)});
    }
    // With the flag off the base class decides, which refuses the Unicode code pages 65001 and
    // 1200.
    bool AcceptsCodepage(uint16_t Value) const override {
        return AcceptAllCodepages || TGISWriter::AcceptsCodepage(Value);
    }
};

TFloatPointArrayEx Seg(Points p) {
    TFloatPointArrayEx s;
    // The count has to be taken before p is moved from on the next line.
    s.Count = static_cast<int32_t>(p.size());
    s.Pnt = std::move(p);
    return s;
}

// --- Call order -------------------------------------------------------------

TEST(GISWriterProtocol, FieldsAreCheckedAgainstTheDeclaredCount) {
    TRecordingWriter w;
    w.StartHeader(2, otPoint);
    w.AddField("ID", gfInteger, 10, 0);
    // One of two declared fields is there, so the object is refused. The refusal does no harm: the
    // missing field can still be added afterwards.
    EXPECT_EQ(MessageOf<Exception>([&] { w.AddObject(0, false, "1,2"); }),
              "You are trying to add objects before all fields has been added");
    w.AddField("NAME", gfChar, 20, 0);
    // Both declared fields are now present and a third is too many. The checks below show that it
    // left no trace in the field list.
    EXPECT_EQ(MessageOf<Exception>([&] { w.AddField("MORE", gfChar, 5, 0); }),
              "You are trying to add more fields than declared");
    ASSERT_EQ(w.FieldInfo().size(), 3u);  // entry 0 is not used
    EXPECT_EQ(w.FieldInfo()[1], (TFieldInfo{gfInteger, 10, 0, "ID"}));
    EXPECT_EQ(w.FieldInfo()[2], (TFieldInfo{gfChar, 20, 0, "NAME"}));
}

TEST(GISWriterProtocol, ZeroFieldsTakeObjectsAtOnce) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    EXPECT_TRUE(w.IsOpen());
    // With no declared fields there is nothing to wait for, so an object may follow the header
    // directly and its attribute text is empty.
    w.AddObject(1, false, "");
    w.AddSection2(0, 1, 2, 3, 4);
    ASSERT_EQ(w.Objects.size(), 1u);
    EXPECT_EQ(w.Objects[0].Sections[0].Pts, (Points{{1, 2}, {3, 4}}));
}

TEST(GISWriterProtocol, RegionRingsMustHaveFourPointsAndBeClosed) {
    TRecordingWriter w;
    w.StartHeader(0, otRegion);
    w.AddObject(1, false, "");
    // This ring is closed but has three points, so the count check is the one that answers.
    EXPECT_EQ(MessageOf<Exception>([&] { w.AddSection(0, Seg({{0, 0}, {1, 0}, {0, 0}})); }),
              "Region objects must have >=4 points");
    // Enough points now, but the last one, (0, 1), is not the first one, (0, 0).
    EXPECT_EQ(MessageOf<Exception>([&] { w.AddSection(0, Seg({{0, 0}, {1, 0}, {1, 1}, {0, 1}})); }),
              "Region objects must be closed");
    // The last point misses the first by 1e-12 in x and still counts as open, so callers must
    // repeat the first point itself and not a recomputed one.
    EXPECT_EQ(MessageOf<Exception>([&] { w.AddSection(0, Seg({{0, 0}, {1, 0}, {1, 1}, {0, 0.5}, {1e-12, 0}})); }),
              "Region objects must be closed");
    // The three refused rings did not use up the announced part: the object still takes a valid
    // ring. Four points, the closing one included, are the minimum.
    w.AddSection(0, Seg({{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
    EXPECT_EQ(w.Objects[0].Sections.size(), 1u);
}

TEST(GISWriterProtocol, EmptySectionRaises) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    w.AddObject(1, false, "");
    EXPECT_EQ(MessageOf<Exception>([&] { w.AddSection(0, Seg({})); }), "WriteSection requires that Segments.count>0");
    // The same on the merging path, where the section would be collected.
    TRecordingWriter m;
    m.StartHeader(0, otPline);
    m.SetOptimizePLinesSections(true);
    m.AddObject(2, false, "");
    // Checked when the section is added, not when the merged object is written: the first of two
    // parts already raises.
    EXPECT_EQ(MessageOf<Exception>([&] { m.AddSection(0, Seg({})); }), "WriteSection requires that Segments.count>0");
}

TEST(GISWriterProtocol, MoreSectionsThanAnnouncedRaise) {
    // Runs with merging off and on, since the sections take different ways through the writer. The
    // two parts do not touch, (1, 1) against (5, 5), so merging keeps them apart.
    for (bool merge : {false, true}) {
        TRecordingWriter w;
        w.StartHeader(0, otPline);
        w.SetOptimizePLinesSections(merge);
        w.AddObject(2, false, "");
        w.AddSection2(0, 0, 0, 1, 1);
        w.AddSection2(1, 5, 5, 6, 6);
        EXPECT_EQ(MessageOf<Exception>([&] { w.AddSection2(2, 7, 7, 8, 8); }),
                  "You are trying to add more sections than declared")
            << "merge " << merge;
        // The surplus section must not start an object of its own, nor write the finished one a
        // second time.
        EXPECT_EQ(w.Objects.size(), 1u);
    }
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    // Before any AddObject no parts are announced, so even the first section is one too many.
    EXPECT_EQ(MessageOf<Exception>([&] { w.AddSection2(0, 0, 0, 1, 1); }),
              "You are trying to add more sections than declared");
}

TEST(GISWriterProtocol, SectionCountBeyondItsPointsRaises) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    w.AddObject(1, false, "");
    TFloatPointArrayEx bad = Seg({{0, 0}, {1, 1}});
    // Claims three points where the buffer has two. Trusting Count would read past the end of Pnt.
    bad.Count = 3;
    EXPECT_THROW(w.AddSection(0, bad), EInvalidParameter);
    EXPECT_THROW(w.AddObject(-1, false, ""), EInvalidParameter);
    EXPECT_THROW(w.StartHeader(-1, otPline), EInvalidParameter);
}

TEST(GISWriterProtocol, LinesOnlyForPolylineWriters) {
    TRecordingWriter w;
    w.StartHeader(1, otPoint);
    w.AddField("ID", gfInteger, 5, 0);
    // A point writer passes over lines without an error: neither form leaves an object behind.
    w.AddLine(0, 0, 1, 1, "1");
    w.AddLine2({0, 0}, {1, 1}, "1");
    EXPECT_TRUE(w.Objects.empty());

    TRecordingWriter l;
    l.StartHeader(1, otPline);
    l.AddField("ID", gfInteger, 5, 0);
    // On a polyline writer one call does the work of AddObject and AddSection together, giving an
    // object with one part and two points.
    l.AddLine(0, 0, 1, 1, "1");
    l.AddLine2({2, 2}, {3, 3}, "2");
    ASSERT_EQ(l.Objects.size(), 2u);
    EXPECT_EQ(l.Objects[0].NumParts, 1);
    EXPECT_EQ(l.Objects[0].Attrib, "1");
    EXPECT_EQ(l.Objects[1].Sections[0].Pts, (Points{{2, 2}, {3, 3}}));
}

TEST(GISWriterProtocol, AddSection1CopiesUpToLastAndCanReverse) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    TFloatPointArrayEx2 s;
    s.Pnt = {{1, 1}, {2, 2}, {3, 3}, {99, 99}};
    // Last is an index, not a count: 2 means the points 0, 1 and 2. The fourth point, (99, 99),
    // lies behind it and must not appear in the output.
    s.Last = 2;
    w.AddObject(2, false, "");
    w.AddSection1(0, s, false);
    // Reversed copying starts at Last and goes down to 0, so the unused fourth point stays out
    // here too.
    w.AddSection1(1, s, true);
    EXPECT_EQ(w.Objects[0].Sections[0].Pts, (Points{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(w.Objects[0].Sections[1].Pts, (Points{{3, 3}, {2, 2}, {1, 1}}));
    // The buffer has indexes 0 to 3, so 7 would reach beyond it and has to raise.
    s.Last = 7;
    w.AddObject(1, false, "");
    EXPECT_THROW(w.AddSection1(0, s, false), EInvalidParameter);
}

TEST(GISWriterProtocol, AddPoint2PassesBothCoordinates) {
    TRecordingWriter w;
    w.StartHeader(0, otPoint);
    w.AddPoint2({3.5, -4.25}, "x");
    ASSERT_EQ(w.PointsWritten.size(), 1u);
    EXPECT_EQ(w.PointsWritten[0].first, (TFloatPoint{3.5, -4.25}));
}

TEST(GISWriterProtocol, DropClosesAndCloseReleasesTheFields) {
    TRecordingWriter w;
    w.StartHeader(1, otPoint);
    w.AddField("ID", gfInteger, 5, 0);
    // Drop has to go through the virtual Close, or the counter of the subclass would stay at 0.
    // Closing also empties the field list, the unused entry 0 included.
    w.Drop();
    EXPECT_EQ(w.CloseCalls, 1);
    EXPECT_TRUE(w.FieldInfo().empty());
}

TEST(GISWriterProtocol, SampleLayerArrivesWithItsPartIndexes) {
    const auto layer = gistest::MakeSampleLayer(otRegion, 1252);
    TRecordingWriter w;
    gistest::WriteSampleLayer(w, layer);
    ASSERT_EQ(w.Objects.size(), layer.Records.size());
    for (size_t i = 0; i < layer.Records.size(); ++i) {
        const auto& rec = layer.Records[i];
        EXPECT_EQ(w.Objects[i].Attrib, rec.Attrib);
        ASSERT_EQ(w.Objects[i].Sections.size(), rec.Parts.size());
        for (size_t k = 0; k < rec.Parts.size(); ++k) {
            // Without merging, the part index given by the caller reaches WriteSection unchanged.
            EXPECT_EQ(w.Objects[i].Sections[k].Index, rec.Parts[k].Index);
            EXPECT_EQ(w.Objects[i].Sections[k].Pts, rec.Parts[k].Points);
        }
        // Split raises if the number of values differs from the declared fields, so the call
        // itself is the check and its result is not needed.
        w.Split(rec.Attrib);  // every sample text splits into one value per field
    }
}

// --- Merging of polyline sections --------------------------------------------

TEST(GISWriterMerge, ConnectedSectionsJoinOnlyTheLastCollected) {
    TRecordingWriter w;
    w.StartHeader(1, otPline);
    w.AddField("ID", gfInteger, 5, 0);
    w.SetOptimizePLinesSections(true);
    // A ends where B starts; C starts where A starts but not where B ends.
    w.AddObject(3, false, "7");
    w.AddSection(0, Seg({{0, 0}, {1, 0}}));
    // The header carries the number of parts, and that is known only when the last announced part
    // has been compared with the one before it.
    EXPECT_TRUE(w.Objects.empty()) << "nothing is written before the last part";
    w.AddSection(1, Seg({{1, 0}, {2, 0}, {2, 1}}));
    w.AddSection(2, Seg({{0, 0}, {-1, -1}}));
    ASSERT_EQ(w.Objects.size(), 1u);
    // A and B become one part, C stays alone: three announced, two written.
    EXPECT_EQ(w.Objects[0].NumParts, 2);
    EXPECT_EQ(w.Objects[0].Attrib, "7");
    ASSERT_EQ(w.Objects[0].Sections.size(), 2u);
    // Two points and three points give four, because the shared point (1, 0) is kept once.
    EXPECT_EQ(w.Objects[0].Sections[0].Pts, (Points{{0, 0}, {1, 0}, {2, 0}, {2, 1}}));
    EXPECT_EQ(w.Objects[0].Sections[0].Index, 0);
    EXPECT_EQ(w.Objects[0].Sections[1].Pts, (Points{{0, 0}, {-1, -1}}));
    // C was added with index 2 but arrives with index 0, like the first part. Merging does not
    // carry the callers' indexes over.
    EXPECT_EQ(w.Objects[0].Sections[1].Index, 0);

    // The slots are reused: a longer object of separate parts, then a chain.
    w.AddObject(4, false, "8");
    // The parts run from 10i to 10i + 1, so a gap of 9 lies between neighbours and nothing joins.
    // Points left over from the object before would show in the comparison below.
    for (int i = 0; i < 4; ++i) w.AddSection(i, Seg({{10.0 * i, 0}, {10.0 * i + 1, 0}}));
    ASSERT_EQ(w.Objects.size(), 2u);
    EXPECT_EQ(w.Objects[1].NumParts, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.Objects[1].Sections[i].Pts, (Points{{10.0 * i, 0}, {10.0 * i + 1, 0}}));

    // Each part starts where the collected line now ends, so the joined line keeps growing: three
    // parts of two points, less two shared ones, give four points.
    w.AddObject(3, false, "9");
    w.AddSection(0, Seg({{0, 0}, {1, 1}}));
    w.AddSection(1, Seg({{1, 1}, {2, 2}}));
    w.AddSection(2, Seg({{2, 2}, {3, 3}}));
    ASSERT_EQ(w.Objects.size(), 3u);
    EXPECT_EQ(w.Objects[2].NumParts, 1);
    EXPECT_EQ(w.Objects[2].Sections[0].Pts, (Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

TEST(GISWriterMerge, OnlyMultiPartPolylinesAreMerged) {
    TRecordingWriter r;
    r.StartHeader(0, otRegion);
    r.SetOptimizePLinesSections(true);
    r.AddObject(2, false, "");
    // The object is recorded before any section was added, which shows that its header was not
    // held back for merging.
    EXPECT_EQ(r.Objects.size(), 1u) << "regions are written directly";

    TRecordingWriter l;
    l.StartHeader(0, otPline);
    l.SetOptimizePLinesSections(true);
    l.AddObject(1, false, "");
    // With a single part there is nothing to join, so the header goes out at once although merging
    // is on.
    EXPECT_EQ(l.Objects.size(), 1u) << "a one-part object is written directly";
}

TEST(GISWriterMerge, SwitchingIsRefusedWhileSectionsArrive) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    w.AddObject(2, false, "");
    // One of two announced parts has arrived. Changing the mode now would leave the object half
    // written and half collected.
    w.AddSection2(0, 0, 0, 1, 1);
    EXPECT_EQ(MessageOf<Exception>([&] { w.SetOptimizePLinesSections(true); }),
              "Can not change the OptimizePLinesSections property during processing sections.");
    EXPECT_FALSE(w.OptimizePLinesSections());
    // The second part completes the object, and from then on the switch is accepted again.
    w.AddSection2(1, 1, 1, 2, 2);
    w.SetOptimizePLinesSections(true);
    EXPECT_TRUE(w.OptimizePLinesSections());
    w.AddObject(2, false, "");
    w.AddSection2(0, 0, 0, 1, 1);
    // The guard works in both directions: merging cannot be turned off either while a part is
    // still being waited for.
    EXPECT_THROW(w.SetOptimizePLinesSections(false), Exception);
}

// --- Great-circle densifying --------------------------------------------------

TEST(GISWriterDensify, EquatorSegmentGetsElevenEqualSteps) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    // The distance is in kilometres and has to be set before the section is added, since the
    // points are inserted on the way to WriteSection.
    w.GreatCircleDist = 100;
    w.AddObject(1, false, "");
    w.AddSection(0, Seg({{0, 0}, {10, 0}}));
    const auto& pts = w.Objects[0].Sections[0].Pts;
    ASSERT_EQ(pts.size(), 13u);  // 1113 km / 100 km: 11 new points
    EXPECT_EQ(pts.front(), (TFloatPoint{0, 0}));
    EXPECT_EQ(pts.back(), (TFloatPoint{10, 0}));
    for (size_t i = 0; i < pts.size(); ++i) {
        // Eleven new points split the segment into twelve equal steps of 10 / 12 degrees, about
        // 92.8 km each, below the limit of 100.
        EXPECT_NEAR(pts[i].x, 10.0 * i / 12, 1e-9) << i;
        EXPECT_NEAR(pts[i].y, 0, 1e-12) << i;
    }
}

TEST(GISWriterDensify, StepsStayWithinTheDistanceOnAnyCourse) {
    struct Case {
        TFloatPoint a, b;
    };
    // Two long courses across oceans, the second over the 180 degree meridian, then a short one
    // that crosses it from 179.5 to -179.5, and one straight along a meridian.
    for (const Case& c : {Case{{-73.97, 40.78}, {2.35, 48.86}}, Case{{151.2, -33.9}, {-118.2, 34.05}},
                          Case{{179.5, 10}, {-179.5, 12}}, Case{{10, 60}, {10, 50}}}) {
        TRecordingWriter w;
        w.StartHeader(0, otPline);
        w.GreatCircleDist = 250;
        w.AddObject(1, false, "");
        w.AddSection(0, Seg({c.a, c.b}));
        const auto& pts = w.Objects[0].Sections[0].Pts;
        const double total = AngularDistanceDeg(c.a, c.b) * EarthRadiusKm;
        // The whole part of total / 250 gives the new points, and the two ends are added. Ten
        // degrees along the meridian are about 1113 km: 4 new points, 6 in all, and 5 steps of
        // about 223 km.
        ASSERT_EQ(pts.size(), static_cast<size_t>(std::trunc(total / 250)) + 2);
        double sum = 0;
        for (size_t i = 1; i < pts.size(); ++i) {
            const double step = AngularDistanceDeg(pts[i - 1], pts[i]) * EarthRadiusKm;
            // The small allowance covers rounding in the computed distances.
            EXPECT_LE(step, 250.0 + 1e-6);
            sum += step;
            EXPECT_GE(pts[i].x, -180.0);
            // Longitudes stay in the half-open range from -180 to 180, so a point on the date line
            // has to come out as -180.
            EXPECT_LT(pts[i].x, 180.0);
        }
        // A detour would make the sum of the steps larger than the direct distance. Equal sums
        // therefore mean that the points lie on the course and in the right order.
        EXPECT_NEAR(sum, total, 1e-6) << "the points lie on the great circle";
    }
}

TEST(GISWriterDensify, OffOrShortSegmentsLeaveTheSectionAsItIs) {
    // Zero and negative distances switch densifying off. 2000 km is longer than both segments,
    // about 1113 and 111 km, so no point is needed there.
    for (double dist : {0.0, -5.0, 2000.0}) {
        TRecordingWriter w;
        w.StartHeader(0, otPline);
        w.GreatCircleDist = dist;
        w.AddObject(1, false, "");
        w.AddSection(0, Seg({{0, 0}, {10, 0}, {10, 1}}));
        EXPECT_EQ(w.Objects[0].Sections[0].Pts, (Points{{0, 0}, {10, 0}, {10, 1}})) << dist;
    }
}

TEST(GISWriterDensify, MergedSectionsAreDensifiedAndTheCallersSectionKept) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    w.GreatCircleDist = 100;
    w.SetOptimizePLinesSections(true);
    w.AddObject(2, false, "");
    const auto a = Seg({{0, 0}, {5, 0}});
    w.AddSection(0, a);
    w.AddSection(1, Seg({{5, 0}, {10, 0}}));
    // The new points must go into a copy: the section passed in still has its two points.
    EXPECT_EQ(a.Count, 2);
    ASSERT_EQ(w.Objects[0].Sections.size(), 1u);
    // 556.6 km per half: 5 new points each.
    EXPECT_EQ(w.Objects[0].Sections[0].Pts.size(), 3u + 5 + 5);
}

TEST(GISWriterDensify, AbsurdlySmallStepRaisesInsteadOfExhaustingMemory) {
    TRecordingWriter w;
    w.StartHeader(0, otPline);
    // The segment would need about 1.1e12 new points, so the count has to be refused before memory
    // is taken for them.
    w.GreatCircleDist = 1e-9;
    w.AddObject(1, false, "");
    EXPECT_THROW(w.AddSection(0, Seg({{0, 0}, {10, 0}})), EInvalidParameter);
}

// --- Attribute texts ------------------------------------------------------------

TEST(GISWriterSplit, CommaListAsAMidLine) {
    struct Case {
        std::string text;
        std::vector<std::string> items;
    };
    // Commas and blanks both separate items, double quotes protect them, and a doubled quote
    // inside stands for one. A closing quote ends its item even without a separator, and an
    // unclosed one runs to the end of the text. The NUL case gives its length, 6, because the
    // plain constructor would stop at the NUL.
    const Case cases[] = {
        {"\"a, b\",2", {"a, b", "2"}},
        {"two words", {"two", "words"}},
        {"", {}},
        {"\"\"", {""}},
        {"1,", {"1", ""}},
        {"1, ", {"1"}},  // the empty item comes only from a comma at the very end
        {"1,,3", {"1", "", "3"}},
        {"  1 ,\t2  ", {"1", "2"}},
        {"\"say \"\"hi\"\"\",3", {"say \"hi\"", "3"}},
        {"\"open", {"open"}},
        {"\"ab\"cd,1", {"ab", "cd", "1"}},
        {"\"Zürich\",-0.5", {"Zürich", "-0.5"}},
        {std::string("1,2\0,3", 6), {"1", "2"}},  // NUL ends the text
    };
    for (const auto& c : cases) {
        TRecordingWriter w;
        // Split compares the number of values with the declared fields, so each case declares
        // exactly as many as it expects.
        w.StartHeader(static_cast<int32_t>(c.items.size()), otPoint);
        for (size_t i = 0; i < c.items.size(); ++i) w.AddField("F" + std::to_string(i), gfChar, 10, 0);
        EXPECT_EQ(w.Split(c.text), c.items) << c.text;
    }
}

TEST(GISWriterSplit, WrongCountNamesBothCountsAndTheText) {
    TRecordingWriter w;
    w.StartHeader(3, otPoint);
    for (int i = 0; i < 3; ++i) w.AddField("F" + std::to_string(i), gfChar, 10, 0);
    // The message repeats the text as it was passed in, with its inner quotes not doubled.
    EXPECT_EQ(MessageOf<Exception>([&] { w.Split("1,\"x\""); }),
              "Number of values must match number of fields. NumVal = 2, NumFields = 3, string = \"1,\"x\"\"");
}

// --- Identifier columns -----------------------------------------------------------

TEST(GISWriterSL2GISField, IntegersAndWidths) {
    struct Case {
        std::vector<std::string> items;
        TGISField type;
        int32_t width;
    };
    // A column is an integer if all its items are 32-bit numbers without a leading zero; even a
    // plain "0" makes it text, as do empty items. The width is that of the longest item with its
    // blanks, so " 22 " gives 4, and at least 1, as the empty column shows.
    const Case cases[] = {
        {{"1", " 22 ", "333"}, gfInteger, 4},
        {{"1", "0"}, gfChar, 1},
        {{"007", "1"}, gfChar, 3},
        {{"5", ""}, gfChar, 1},
        {{"5", "  "}, gfChar, 2},
        {{"-17", "+4"}, gfInteger, 3},
        {{"2147483647"}, gfInteger, 10},
        {{"2147483648"}, gfChar, 10},
        {{"-2147483648"}, gfInteger, 11},
        {{"12a"}, gfChar, 3},
        {{"1.5"}, gfChar, 3},
        {{"+-3"}, gfChar, 3},
        {{"Zürich"}, gfChar, 6},
        {{}, gfInteger, 1},
    };
    TRecordingWriter w;
    for (const auto& c : cases) {
        // Starts at an impossible value, so a call that does not set the width is noticed.
        int32_t width = -1;
        EXPECT_EQ(w.SL2GISField(c.items, width), c.type) << ::testing::PrintToString(c.items);
        EXPECT_EQ(width, c.width) << ::testing::PrintToString(c.items);
    }
}

TEST(GISWriterSL2GISField, WidthCountsUtf8BytesOnlyForUtf8) {
    TRecordingWriter w;
    w.SetCodepage(1253);
    int32_t width = 0;
    // The Greek word has 6 letters and the other item 1 + 2 = 3 units, so 6 is the larger.
    w.SL2GISField({"Ελλάδα", "a\xF0\x9F\x98\x80"}, width);
    EXPECT_EQ(width, 6);  // UTF-16 code units: the emoji counts 2
    w.AcceptAllCodepages = true;
    w.SetCodepage(65001);
    // The same word takes two bytes per letter in UTF-8, hence 12, once the writer has accepted
    // 65001.
    w.SL2GISField({"Ελλάδα"}, width);
    EXPECT_EQ(width, 12);
}

// --- Code page ------------------------------------------------------------------

TEST(GISWriterCodepage, UnicodeIsIgnoredUnlessTheWriterTakesIt) {
    TRecordingWriter w;
    // A new writer starts with the system's ANSI code page, before anything is set.
    EXPECT_EQ(w.Codepage(), AnsiCodePage());
    w.SetCodepage(1253);
    EXPECT_EQ(w.Codepage(), 1253);
    w.SetCodepage(65001);
    EXPECT_EQ(w.Codepage(), 1253);
    w.SetCodepage(1200);
    EXPECT_EQ(w.Codepage(), 1253);
    // An unknown code page raises, unlike the Unicode ones, which are passed over silently. In
    // both cases the code page set before stays in force.
    EXPECT_THROW(w.SetCodepage(12345), EConvertError);
    EXPECT_EQ(w.Codepage(), 1253);

    TRecordingWriter x;
    x.AcceptAllCodepages = true;
    x.SetCodepage(65001);
    EXPECT_EQ(x.Codepage(), 65001);
    x.SetCodepage(1200);
    EXPECT_EQ(x.Codepage(), 1200);
}

TEST(GISWriterCodepage, TextIsEncodedInTheTakenCodepage) {
    TRecordingWriter w;
    w.SetCodepage(1253);
    // Starts as true, so the first call has to clear the flag itself.
    bool lossy = true;
    EXPECT_EQ(w.Encode("Ελλάδα", &lossy), "\xC5\xEB\xEB\xDC\xE4\xE1");
    EXPECT_FALSE(lossy);
    // Greek 1253 has no ü: a question mark takes its place and the flag reports the loss.
    // Windows-1252 below has the letter as the byte FC.
    EXPECT_EQ(w.Encode("Zürich", &lossy), "Z?rich");
    EXPECT_TRUE(lossy);
    w.SetCodepage(1252);
    EXPECT_EQ(w.Encode("Zürich", &lossy), "Z\xFCrich");
    EXPECT_FALSE(lossy);
    w.AcceptAllCodepages = true;
    w.SetCodepage(65001);
    EXPECT_EQ(w.Encode("Zürich"), "Zürich");
}

TEST(GISWriterCodepage, DbfWriterKeepsItsCodepageFor65001) {
    // The same rule on a real writer from the factory, which has no override to accept everything.
    auto w = TGISWriter::GetGISObject(gfDBF);
    w->SetCodepage(1250);
    w->SetCodepage(65001);
    EXPECT_EQ(w->Codepage(), 1250);
}

// --- File size flag -----------------------------------------------------------------

TEST(GISWriterFileIsFull, FirstReadArmsThePeriodicCheck) {
    TRecordingWriter w;
    // -1 means that nobody has asked about the size yet. The first question answers false and sets
    // the next check to 10000.
    EXPECT_EQ(w.NextCheck(), -1);
    EXPECT_FALSE(w.FileIsFull());
    EXPECT_EQ(w.NextCheck(), 10000);
}

// --- Bounds patcher -------------------------------------------------------------------

class GISWriterPatch : public ::testing::Test {
protected:
    void SetUp() override { dir = gistest::MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Read(const std::string& name) {
        // Binary mode on both sides keeps line ends as they are, so the comparison is byte for
        // byte.
        std::ifstream f(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    void Write(const std::string& name, const std::string& s) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the patch opens the file.
        std::ofstream(name, std::ios::binary) << s;
    }
    std::string dir;
};

// Scientific texts stay numbers: tiny values are written fixed-point, huge ones
// keep their exponent and lose mantissa digits instead.
TEST_F(GISWriterPatch, ValuesReplaceThePlaceholders) {
    // The placeholder is 16 characters wide. Each value is written over it with exactly that
    // width, so the rest of the file does not move.
    const std::string ph = "0.00000000000000";
    const std::string head = "<h><x1>" + ph + "</x1><y1>" + ph + "</y1><x2>" + ph + "</x2><y2>" + ph + "</y2></h>\n";
    Write(dir + "/a.xml", head + "<body/>\n");
    TRecordingWriter w;
    w.FileName = dir + "/a";
    w.StartHeader(0, otPoint);
    w.Extend(-12.5, 3);
    w.Extend(-122.419415998459, 47.25);
    // After three points the bounds are x from -122.419415998459 to 1e-7 and y from 3 to about
    // 1.23e16. The first loses its last digit to fit 16 characters; the last keeps E16 and has 12
    // digits left.
    w.Extend(1e-7, 12345678901234567.0);
    w.Patch(".xml");
    EXPECT_EQ(Read(dir + "/a.xml"),
              "<h><x1>-122.41941599845</x1><y1>3.00000000000000</y1><x2>0.00000010000000</x2>"
              "<y2>1.23456789012E16</y2></h>\n<body/>\n");
}

TEST_F(GISWriterPatch, MinusTwelveAndAHalfIsPaddedWithElevenZeros) {
    const std::string ph = "0.00000000000000";
    Write(dir + "/b.gpx", "<x1>" + ph + "<y1>" + ph + "<x2>" + ph + "<y2>" + ph);
    TRecordingWriter w;
    w.FileName = dir + "/b";
    w.StartHeader(0, otPoint);
    // A single point is the minimum and the maximum at once, and x equals y, so all four markers
    // get the same text.
    w.Extend(-12.5, -12.5);
    w.Patch(".gpx");
    const std::string v = "-12.500000000000";
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(Read(dir + "/b.gpx"), "<x1>" + v + "<y1>" + v + "<x2>" + v + "<y2>" + v);
}

TEST_F(GISWriterPatch, MarkersAreFoundInOrderAndMissingOnesStopThePatch) {
    const std::string ph = "0.00000000000000";
    // <y1> stands before <x1>: it is not found after it, so <y1> and the rest stay.
    const std::string text = "<y1>" + ph + "<x1>" + ph + "<x2>" + ph;
    Write(dir + "/c.xml", text);
    TRecordingWriter w;
    w.FileName = dir + "/c";
    w.StartHeader(0, otPoint);
    // The search for a marker goes on behind the one before it. <x1> is found and patched, <y1> is
    // not found after it, and that ends the patch, so <x2> keeps its placeholder although it is
    // there.
    w.Extend(2, 2);
    w.Patch(".xml");
    EXPECT_EQ(Read(dir + "/c.xml"), "<y1>" + ph + "<x1>2.00000000000000<x2>" + ph);
}

TEST_F(GISWriterPatch, MissingFileRaisesOpenError) {
    TRecordingWriter w;
    w.FileName = dir + "/missing";
    EXPECT_THROW(w.Patch(".xml"), EFOpenError);
}

// --- Factory and libraries ---------------------------------------------------------------

// MITAB is GDAL's MapInfo driver here (see test_mitab_binding.cpp); MFAL
// and EFAL do not exist on this platform.
TEST(GISWriterFactory, MfalAndEfalAreNotLoaded) {
    InitializeGISWriters();
    EXPECT_TRUE(TGISWriter::MITAB_supported());
    EXPECT_FALSE(TGISWriter::MFAL_supported());
    EXPECT_FALSE(TGISWriter::EFAL_supported());
    // Loading from a directory without the library must leave the flag false and must not throw.
    TGISWriter::EFAL_Load(std::filesystem::temp_directory_path().string());
    EXPECT_FALSE(TGISWriter::EFAL_supported());
}

TEST(GISWriterFactory, LibraryFormatsFallBackToMif) {
    for (TGISFormat f : {gfMIF, gfMFAL, gfEFAL, gfEFALx}) {
        auto w = TGISWriter::GetGISObject(f);
        ASSERT_NE(w, nullptr);
        EXPECT_NE(dynamic_cast<TGISWriterMIF*>(w.get()), nullptr) << GISFormatNames[f];
        // The second cast has to fail, so the fallback is the plain MIF writer and not the MIF8
        // one, which has to be asked for by its own format.
        EXPECT_EQ(dynamic_cast<TGISWriterMIF8*>(w.get()), nullptr) << GISFormatNames[f];
    }
    EXPECT_NE(dynamic_cast<TGISWriterMIF8*>(TGISWriter::GetGISObject(gfMIF8).get()), nullptr);
}

TEST(GISWriterFactory, EveryFormatGivesAWriterWithTheDefaults) {
    // The loop counts through the enum from gfMIF to gfGPX, so a format placed outside that range
    // would not be covered.
    for (int f = gfMIF; f <= gfGPX; ++f) {
        auto w = TGISWriter::GetGISObject(static_cast<TGISFormat>(f));
        ASSERT_NE(w, nullptr) << GISFormatNames[f];
        EXPECT_EQ(w->CoordSys, "CoordSys Earth Projection 1, 104");
        EXPECT_EQ(w->epsg, 4326);
        EXPECT_EQ(w->PRJ, DefaultPRJ);
        EXPECT_EQ(w->BlockSize, 512);
        EXPECT_EQ(w->WrittenRecords(), 0);
    }
}

// --- Shared helpers ----------------------------------------------------------------------------

TEST(GISWriterHelpers, DefaultsAndStyles) {
    TRecordingWriter w;
    EXPECT_EQ(w.Pen, (TMIPen{1, 2, 0}));
    EXPECT_EQ(w.Brush, (TMIBrush{2, 16777215, 0}));
    EXPECT_EQ(w.Symbol, (TMISymbol{33, 0, 12}));
    // The symbols differ in the third value alone, 12 against 13, so the comparison has to include
    // it.
    EXPECT_NE(w.Symbol, MakeMISymbol(33, 0, 13));
    EXPECT_EQ(MakeMISymbol(34, 255, 9), (TMISymbol{34, 255, 9}));
    EXPECT_EQ(DefaultPRJ,
              "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
              "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]");
    EXPECT_EQ(w.GreatCircleDist, 0);
    EXPECT_FALSE(w.OptimizePLinesSections());
    EXPECT_FALSE(w.CompactMIF);
    EXPECT_EQ(GISBoundsInit, 9.999999680285692e37);
    w.StartHeader(0, otPoint);
    // Minima start at the large positive value and maxima at the negative one, so the first point
    // replaces all four, whatever its sign.
    EXPECT_EQ(w.Bounds(), (std::array<double, 4>{GISBoundsInit, GISBoundsInit, -GISBoundsInit, -GISBoundsInit}));
}

TEST(GISWriterHelpers, FormatNamesAndKinds) {
    EXPECT_EQ(GISFormatNames[gfMIF], "MIF");
    EXPECT_EQ(GISFormatNames[gfMITAB], "TAB");
    EXPECT_EQ(GISFormatNames[gfGeoJSON], "GeoJSON");
    EXPECT_EQ(GISFormatNames[gfGPX], "GPX");
    std::string fixed, noGeometry;
    // Names are collected in enum order with a blank after each, so the two texts below check
    // which formats are named and their order too. A new format with either property has to be
    // added there.
    for (int f = gfMIF; f <= gfGPX; ++f) {
        if (GISFormatHasFixedCodepage(static_cast<TGISFormat>(f))) fixed += std::string(GISFormatNames[f]) + " ";
        if (!GISFormatHasGeometry(static_cast<TGISFormat>(f))) noGeometry += std::string(GISFormatNames[f]) + " ";
    }
    EXPECT_EQ(fixed, "ARRAY GML2 KML2 GeoJSON MIF8 GPX ");
    EXPECT_EQ(noGeometry, "DBF CSV ");
}

TEST(GISWriterHelpers, PaletteBoundaries) {
    struct Case {
        uint32_t got, want;
    };
    // The pairs test both sides of each colour step and the wrap-around: the ramp repeats after
    // 76, so 76 gives colour 0 and -1 gives colour 75. The distinct colours repeat after 15 and
    // the band colours after 4. Palette entry 94 has the same colour as band 3.
    const Case cases[] = {
        {GetRampColor(0), 0xC0FFFF},     {GetRampColor(15), 0x8040FF},   {GetRampColor(16), 0x9933FF},
        {GetRampColor(31), 0xFF8D73},    {GetRampColor(32), 0xFF9A66},   {GetRampColor(47), 0x80E600},
        {GetRampColor(48), 0x80D900},    {GetRampColor(63), 0x008080},   {GetRampColor(64), 0x007C90},
        {GetRampColor(75), 0x003C70},    {GetRampColor(76), 0xC0FFFF},   {GetRampColor(-1), 0x003C70},
        {GetDistinctColor(0), 0xFF0000}, {GetDistinctColor(5), 0x994D4D}, {GetDistinctColor(14), 0x8080FF},
        {GetDistinctColor(15), 0xFF0000}, {GetBandColor(0), 0x0000FF},   {GetBandColor(1), 0x50A8FF},
        {GetBandColor(2), 0x00FFFF},     {GetBandColor(3), 0xFF00FF},    {GetBandColor(4), 0x0000FF},
        {GISPaletteEntry(94), 0xFF00FF},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

TEST(GISWriterHelpers, TrueTextAndCompactDates) {
    // "10" counts as true while " T" does not, so leading blanks are not skipped.
    for (const char* t : {"T", "true", "Y", "yes", "t", "y", "1", "10"}) EXPECT_TRUE(IsTrueText(t)) << t;
    for (const char* t : {"", "F", "N", "0", " T", "x"}) EXPECT_FALSE(IsTrueText(t)) << t;
    EXPECT_EQ(FormatDateText("20240131"), "2024-01-31");
    // Seventeen digits without separators: date, time and three digits of milliseconds.
    EXPECT_EQ(FormatDateTimeText("20240131081500123"), "2024-01-31T08:15:00.123");
    EXPECT_EQ(FormatTimeText("081500123"), "08:15:00.123");
    // Short texts give what is there, never a read past the end.
    EXPECT_EQ(FormatDateText("2024"), "2024--");
    EXPECT_EQ(FormatTimeText(""), "::.");
}

}  // namespace
}  // namespace tarnex
