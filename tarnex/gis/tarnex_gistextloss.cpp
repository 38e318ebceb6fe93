/*
 * Keeps one entry per field name, found by linear search: a repeat only adds its count, so the
 * first lost value and the field order stay.
 */
#include "gis/tarnex_gistextloss.h"

#include <algorithm>

namespace tarnex {

void TGISTextLoss::Add(const TGISLostField& Lost) {
    if (Lost.Count <= 0) return;
    const auto same = [&](const TGISLostField& f) { return f.Field == Lost.Field; };
    if (const auto it = std::find_if(FFields.begin(), FFields.end(), same); it != FFields.end())
        it->Count += Lost.Count;
    else
        FFields.push_back(Lost);
}

void TGISTextLoss::Merge(const TGISTextLoss& Other) {
    for (const TGISLostField& f : Other.FFields) Add(f);
}

}  // namespace tarnex
