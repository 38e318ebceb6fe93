// The Monaco roads with the alpha-shape library loaded, for the alpha-shape
// tests that measure bands on real roads.
#pragma once

#include <gtest/gtest.h>

#include "foundation/tarnex_types.h"
#include "gis/bindings/alphashape.h"
#include "gis/tarnex_init.h"
#include "support/monaco_network.h"

namespace tarnex_test {

// A start of a Monaco test: a place named in the figures it prints.
struct TNamedStart {
    const char* Name;
    tarnex::TFloatPoint P;
};

class AlphaShapeMonacoTest : public MonacoCostNetworkTest {
protected:
    void SetUp() override {
        MonacoCostNetworkTest::SetUp();
        if (IsSkipped() || HasFailure()) return;
        tarnex::Initialize();
        ASSERT_TRUE(tarnex::AlphaShapeInit());
    }
};

}  // namespace tarnex_test
