// The rejected-object records of a network import. A rejected object keeps
// its link number (a link of length 0 without nodes), so the side files
// written from the same table still line up with the links.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/tarnex_baselist.h"

namespace tarnex {

// Ordinals are printed in the import report: never reorder.
enum TErrorCode : uint8_t {
    ecDeleted,            // marked deleted in its file
    ecNotGeoCoded,        // no geometry
    ecNotPolyLine,        // value: the source's type code, 0 when it has none
    ecMultiSection,       // value: number of sections
    ecZeroOrOneVertices,  // value: number of points
    ecLoopLink,           // begins and ends at one point
    ecTooManyVertices,    // value: number of points (max 65535)
    ecInvalidGeography,   // the source marks the value invalid
    ecSinglePoint         // a single point
};

struct TImportError {
    int32_t fileindex = 0;  // 0-based position of the input file
    int32_t linklocal = 0;  // 1-based number of the object within its file
    int32_t link = 0;       // 1-based link number in the network
    TErrorCode errorcode = ecDeleted;
    int32_t value = 0;
};

using TImportErrorList = TBaseList<TImportError>;

// The input kind the report names; the Z forms mean z-levels were read.
enum TImportSource : uint8_t {
    isFiles,
    isMSsql,
    isMSsqlZ,
    isOracle,
    isOracleZ,
    isPostGIS,
    isPostGISZ,
    isGeoPackage,
    isGeoPackageZ,
    isCustom,
    isCustomZ
};

// The report's text for one record after "(code) Object link".
std::string ImportErrorPhrase(const TImportError& E);

}  // namespace tarnex
