// The connection kinds a test adds to the program's factory (fake databases
// and folders) last as long as the test: the tests after it find the kinds
// the program registers, whatever ran before them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Kelvane.Factory.Connection.h"

namespace kelvane_test {

class TConnectionKindsScope {
public:
    TConnectionKindsScope() : FKept(kelvane::GetConnectionFactory().Keys()) {}
    ~TConnectionKindsScope() {
        kelvane::TKelvaneFactory& f = kelvane::GetConnectionFactory();
        for (const std::string& k : f.Keys())
            if (std::find(FKept.begin(), FKept.end(), k) == FKept.end()) f.UnregisterFactoryMethod(k);
    }
    TConnectionKindsScope(const TConnectionKindsScope&) = delete;
    TConnectionKindsScope& operator=(const TConnectionKindsScope&) = delete;

private:
    std::vector<std::string> FKept;
};

}  // namespace kelvane_test
