// Shared fixture of the side-file import tests: a private folder, small
// input tables made in the test (dBase through the dBase test builder, CSV
// and MIF/MID as text), a network folder of N links to import into, and the
// network's own readers to read the side files back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gis/tarnex_init.h"
#include "import/tarnex_importattributes.h"
#include "network/tarnex_network.h"
#include "support/dbf_test_util.h"
#include "support/expect_throw.h"
#include "support/network_folder.h"
#include "support/test_files.h"

namespace tarnex_test {

class ImportAttributesTest : public tarnex::testfiles::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        tarnex::Initialize();
        out_ = Path("out") + "/";
        std::filesystem::create_directory(out_);
        imp.SetDirectory(out_);
    }

    // A network of Links links in a row along the x axis (link i from
    // ((i - 1) * 100, 0) to (i * 100, 0)) in the output folder.
    TTestNetworkFolder Network(int32_t Links, int64_t Key = 0) {
        TTestNetwork net;
        net.Key = Key;
        // The side files are the test's to write.
        net.WriteAttributes = false;
        net.WriteExternalIds = false;
        net.WriteSpatialIndex = false;
        for (int32_t i = 0; i < Links; ++i) net.Links.push_back({{{i * 100.0, 0}, {(i + 1) * 100.0, 0}}});
        imp.SetEncryptionKey(Key);
        return WriteNetworkFolder(out_, net);
    }

    // Opens the output folder's network with its attributes and, for extid
    // 1..3, its external ids.
    void Open(tarnex::TNetwork& nw, bool attributes = false, int32_t extid = 0) {
        nw.SetDirectory(out_);
        nw.SetEncryptionKey(imp.EncryptionKey());
        nw.Open(attributes, false, false, extid);
    }

    std::string Csv(const std::string& name, const std::string& text) {
        const std::string p = Path(name);
        tarnex::testfiles::WriteFileText(p, text);
        return p;
    }

    std::string Dbf(const std::string& name, const std::vector<tarnex::dbftest::Column>& columns,
                    const std::vector<std::string>& records, uint8_t LanguageDriver = 0) {
        const std::string p = Path(name);
        tarnex::testfiles::WriteFileBytes(p, tarnex::dbftest::MakeDbf(columns, records, LanguageDriver));
        return p;
    }

    // A dBase table with one numeric column V of the given values (N 10).
    std::string NumberDbf(const std::string& name, const std::vector<std::string>& values) {
        std::vector<std::string> rec;
        for (const auto& v : values) rec.push_back(tarnex::dbftest::R(v, 10));
        return Dbf(name, {{"V", 'N', 10}}, rec);
    }

    bool Exists(const std::string& file) const { return std::filesystem::exists(out_ + file); }
    std::vector<uint8_t> Bytes(const std::string& file) const { return tarnex::testfiles::ReadFileBytes(out_ + file); }

    std::string out_;
    tarnex::TImportAttributes imp;
};

}  // namespace tarnex_test
