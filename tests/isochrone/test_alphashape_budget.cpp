// The memory the alpha-shape roads of a network may keep: by default an
// eighth of the memory the process can have (the machine's, or its control
// group's limit), at least 256 MB and at most 4 GB; a setting replaces it.
// The machine's memory is hooked here.
#include <gtest/gtest.h>

#include "foundation/tarnex_machinememory.h"
#include "gis/tarnex_init.h"
#include "isochrone/alphashape_grid.h"
#include "isochrone/alphashape/tarnex_alphashape_roads.h"

using namespace tarnex;
using namespace tarnex_test;

namespace {

constexpr uint64_t MB = uint64_t{1} << 20, GB = uint64_t{1} << 30;

// The machine's memory as the test says, while it lives; the setting back
// to the default at its end.
class TMachine {
public:
    explicit TMachine(uint64_t bytes) : FBefore(PhysicalMemoryCall) {
        Bytes = bytes;
        PhysicalMemoryCall = [] { return Bytes; };
    }
    ~TMachine() {
        PhysicalMemoryCall = FBefore;
        SetAlphaShapeTileBudget(0);
    }
    static inline uint64_t Bytes = 0;

private:
    uint64_t (*FBefore)();
};

}  // namespace

TEST(AlphaShapeBudget, TheDefaultIsAnEighthOfTheMachineWithinItsBounds) {
    EXPECT_EQ(AlphaShapeDefaultTileBudget(16 * GB), 2 * GB);
    EXPECT_EQ(AlphaShapeDefaultTileBudget(6 * GB), 768 * MB);
    EXPECT_EQ(AlphaShapeDefaultTileBudget(2 * GB), 256 * MB);
    EXPECT_EQ(AlphaShapeDefaultTileBudget(0), 256 * MB);  // the system told nothing
    EXPECT_EQ(AlphaShapeDefaultTileBudget(256 * GB), 4 * GB);
    for (const uint64_t machine : {uint64_t{0}, 1 * GB, 8 * GB, 16 * GB, 40 * GB, 512 * GB}) {
        SCOPED_TRACE(machine);
        const TMachine hooked(machine);
        SetAlphaShapeTileBudget(0);
        EXPECT_EQ(AlphaShapeTileBudgetBytes(), AlphaShapeDefaultTileBudget(machine));
    }
}

// Roads made on a machine of 16 GB: their cache takes seven eighths of 2 GB,
// what is kept per link is held to the eighth left.
TEST(AlphaShapeBudget, ANetworksRoadsTakeTheBudgetOfTheMachine) {
    Initialize();
    const TMachine hooked(16 * GB);
    roads::TOpenRoads open(roads::Grid(4, 100));
    const auto roads = TAlphaShapeRoads::Of(open.Nw);
    EXPECT_EQ(roads->Cache().Budget(), 2 * GB - 2 * GB / 8);
    EXPECT_EQ(AlphaShapeLinkKeptBudget(roads->Cache().Budget()), 2 * GB / 8);
}

// The setting replaces the share of the machine, for the roads made after
// it; 0 gives the share back.
TEST(AlphaShapeBudget, TheSettingOverridesTheMachine) {
    Initialize();
    const TMachine hooked(16 * GB);
    SetAlphaShapeTileBudget(100 * MB);
    EXPECT_EQ(AlphaShapeTileBudgetBytes(), 100 * MB);
    TMachine::Bytes = 64 * GB;
    EXPECT_EQ(AlphaShapeTileBudgetBytes(), 100 * MB);
    {
        roads::TOpenRoads open(roads::Grid(4, 100));
        EXPECT_EQ(TAlphaShapeRoads::Of(open.Nw)->Cache().Budget(), AlphaShapeTilesShare(100 * MB));
    }
    SetAlphaShapeTileBudget(6 * GB);  // more than the default's bound: as asked
    EXPECT_EQ(AlphaShapeTileBudgetBytes(), 6 * GB);
    SetAlphaShapeTileBudget(0);
    EXPECT_EQ(AlphaShapeTileBudgetBytes(), 4 * GB);
}
