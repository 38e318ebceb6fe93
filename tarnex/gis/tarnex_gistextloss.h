// The values an output could not hold whole: the writers put the text in
// their code page with "?" for each character it lacks, which the output
// itself can no longer tell. So a writer counts, per field, the values that
// lost characters and keeps the first of them as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnex {

struct TGISLostField {
    std::string Field;
    int64_t Count = 0;   // values of the field that lost characters
    std::string First;   // the first of them, as it was (UTF-8)
    friend bool operator==(const TGISLostField&, const TGISLostField&) = default;
};

class TGISTextLoss {
public:
    // One more value of Field that lost characters.
    void Add(const std::string& Field, const std::string& Original) { Add(TGISLostField{Field, 1, Original}); }
    // Count more values of Field; the first value stays the one met first.
    void Add(const TGISLostField& Lost);
    // Every field of Other, after those of this one.
    void Merge(const TGISTextLoss& Other);
    void Clear() { FFields.clear(); }
    bool Empty() const { return FFields.empty(); }
    // In the order the fields first lost a value.
    const std::vector<TGISLostField>& Fields() const { return FFields; }

private:
    std::vector<TGISLostField> FFields;
};

}  // namespace tarnex
