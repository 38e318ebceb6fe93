// The two passes that build a road-name set, shared by the CSV and the dBase
// import: a source hands out one name per link, twice.
#pragma once

#include <cstdint>
#include <string>

#include "network/tarnex_progress.h"

namespace tarnex::roadname_detail {

class TNameSource {
public:
    virtual ~TNameSource() = default;
    // (Re)starts at the first link.
    virtual void Start() = 0;
    virtual bool Eof() = 0;
    // The next link's name ("" when it has none).
    virtual std::string Next() = 0;
    // Progress position and its maximum.
    virtual double Position() = 0;
    virtual double Size() = 0;
};

// Writes roadname<NN>.bin and roadnumber<NN>.bin of set FileNumber from the
// source, reporting to progress; a cancelled or failed build removes both.
void BuildSet(TProgressCancel& progress, const std::string& Directory, int32_t FileNumber, TNameSource& source);
void RemoveSet(const std::string& Directory, int32_t FileNumber);

}  // namespace tarnex::roadname_detail
