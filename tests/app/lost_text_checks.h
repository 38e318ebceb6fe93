// What a note of lost text should say of an output, worked out from the
// output itself: its values that GDAL reads back with a "?" (the tests' own
// texts have none), per field, the first taken back to the text it was
// written from.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Kelvane.LostText.h"
#include "foundation/tarnex_codepage.h"
#include "support/gis_sample_layer.h"

namespace kelvane_test {

// AOriginals: the texts the output was written from (UTF-8); each one must
// become a text of its own in code page 1252.
inline std::string LostTextNoteFromOutput(const std::string& AFile, const std::vector<std::string>& AOriginals) {
    std::map<std::string, std::string> original;
    for (const std::string& s : AOriginals) original[tarnex::Utf8ToCodePage(s, 1252)] = s;
    const auto layer = tarnex::gistest::ReadWithOgr(AFile);
    EXPECT_TRUE(layer.Opened) << layer.Error;
    tarnex::TGISTextLoss loss;
    for (const auto& f : layer.Features)
        for (size_t k = 0; k < f.Values.size(); ++k)
            if (f.Values[k].find('?') != std::string::npos) {
                const auto it = original.find(tarnex::Utf8ToCodePage(f.Values[k], 1252));
                EXPECT_NE(it, original.end()) << f.Values[k];
                if (it != original.end()) loss.Add(layer.Fields[k].Name, it->second);
            }
    return kelvane::LostTextNote(loss);
}

}  // namespace kelvane_test
