// Binding of the MITAB library (reads MIF/MID and TAB, writes TAB). Here the
// library is GDAL/OGR's "MapInfo File" driver behind the mitab_c_* calls the
// system makes; it counts as loaded (version 1007000) when GDAL and that
// driver are present. Status 0 means loaded; anything else means the library
// cannot be used and the TAB output falls back to MIF.
//
// Handles are 64-bit numbers, 0 = none. Every call checks its handle: an
// unknown, closed or wrong-kind handle makes the call fail (0, -1, "" or
// nothing), it never touches memory. Texts are 8-bit in the table's charset
// (set with mitab_c_set_charset, reported by mitab_c_get_charset); file
// names are the platform's (UTF-8) paths.
//
// Charsets: GDAL's driver knows every MapInfo charset of the charset table
// except WindowsThai (874) and WindowsVietnamese (1258). Tables in those two
// are written byte for byte with no conversion and then declare their true
// charset in the .tab (or .mif) header; reading hands the bytes back as
// they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/tarnex_types.h"

namespace tarnex {

inline constexpr int32_t MitabStatusLoaded = 0;
inline constexpr int32_t MitabStatusNotLoaded = -1;
inline constexpr int32_t MitabStatusLoadFailed = -2;
inline constexpr int32_t MitabStatusNoVersionEntry = -3;
inline constexpr int32_t MitabStatusWrongVersion = -4;
inline constexpr int32_t MitabRequiredVersion = 1007000;

int32_t MitabStatus();
// Loads the library and sets the status; never raises. Loading again
// repeats every step and its outcome replaces the first.
void MitabLoad();
bool MitabLoaded();

using mitab_handle = int64_t;  // 0 = none

// Feature kinds (mitab_c_create_feature, mitab_c_get_type).
inline constexpr int32_t TABFC_NoGeom = 0;
inline constexpr int32_t TABFC_Point = 1;
inline constexpr int32_t TABFC_FontPoint = 2;
inline constexpr int32_t TABFC_CustomPoint = 3;
inline constexpr int32_t TABFC_Text = 4;
inline constexpr int32_t TABFC_Polyline = 5;
inline constexpr int32_t TABFC_Region = 7;
inline constexpr int32_t TABFC_MultiPoint = 10;
inline constexpr int32_t TABFC_Collection = 11;

// Field types: the TGISField ordinals plus 1 (10 is a 64-bit integer column,
// which the writer never declares).
inline constexpr int32_t TABFT_Char = 1;
inline constexpr int32_t TABFT_Integer = 2;
inline constexpr int32_t TABFT_SmallInt = 3;
inline constexpr int32_t TABFT_Decimal = 4;
inline constexpr int32_t TABFT_Float = 5;
inline constexpr int32_t TABFT_Date = 6;
inline constexpr int32_t TABFT_Logical = 7;
inline constexpr int32_t TABFT_Time = 8;
inline constexpr int32_t TABFT_DateTime = 9;
inline constexpr int32_t TABFT_LargeInt = 10;

int32_t mitab_c_getlibversion();

// ---- writing -------------------------------------------------------------
// A new table ("tab" or "mif") with the CoordSys clause (with or without
// its keyword) and bounds; all four bounds 0 take the driver's default
// bounds of the projection. Returns 0 when the library is not loaded, the
// clause cannot be read, the bounds are not a box, or the folder cannot
// take the files.
mitab_handle mitab_c_create(const std::string& filename, const std::string& mif_or_tab,
                            const std::string& mif_projection, double north, double south,
                            double east, double west);
// The table's MapInfo charset name ("" or "Neutral": no conversion). Only
// before the first field or feature. 1 on success, 0 otherwise.
int32_t mitab_c_set_charset(mitab_handle dataset, const std::string& charset);
// One column, in call order. Returns its index from 0, -1 on failure.
// SmallInt becomes Integer and Logical a Char(1) column holding "T" or "F":
// GDAL's driver creates neither.
int32_t mitab_c_add_field(mitab_handle dataset, const std::string& field_name,
                          int32_t field_type, int32_t width, int32_t precision,
                          int32_t indexed, int32_t unique);
// A new empty feature of the kind (0 none, 1 point, 5 polyline, 7 region).
mitab_handle mitab_c_create_feature(mitab_handle dataset, int32_t feature_type);
// Column values as text: numbers invariant, dates YYYYMMDD, times HHMMSSmmm,
// date-times both; an empty text leaves the value unset. 1/0.
int32_t mitab_c_set_field(mitab_handle feature, int32_t field_index,
                          const std::string& field_value);
// Colours 0xRRGGBB. 1/0.
int32_t mitab_c_set_pen(mitab_handle feature, int32_t width, int32_t pattern, int32_t color);
int32_t mitab_c_set_brush(mitab_handle feature, int32_t fg_color, int32_t bg_color,
                          int32_t pattern, int32_t transparent);
int32_t mitab_c_set_symbol(mitab_handle feature, int32_t symbol_no, int32_t symbol_size,
                           int32_t symbol_color);
// One part of vertex_count points (x and y must hold that many). Part 0
// starts the geometry; a positive part adds a line (polyline) or a ring to
// the current polygon (region); a negative part starts a further polygon
// of a region. 1/0.
int32_t mitab_c_set_points(mitab_handle feature, int32_t part, int32_t vertex_count,
                           std::span<const double> x, std::span<const double> y);
// Stores the feature as the table's next record. 1/0.
int32_t mitab_c_write_feature(mitab_handle dataset, mitab_handle feature);
void mitab_c_destroy_feature(mitab_handle feature);
// Completes and closes the files (written or read); the handle is gone.
void mitab_c_close(mitab_handle dataset);

// ---- reading -------------------------------------------------------------
// Opens a MIF or TAB file; 0 when it cannot be opened.
mitab_handle mitab_c_open(const std::string& filename);
// The CoordSys clause without its keyword ("Earth Projection 1, 104").
std::string mitab_c_get_mif_coordsys(mitab_handle dataset);
// The charset named in the file's header ("Neutral" when it names none).
std::string mitab_c_get_charset(mitab_handle dataset);
// Records of the table, deleted ones included (a TAB's ids run from 1 to
// this count).
int32_t mitab_c_get_feature_count(mitab_handle dataset);
int32_t mitab_c_get_field_count(mitab_handle dataset);
std::string mitab_c_get_field_name(mitab_handle dataset, int32_t field);
int32_t mitab_c_get_field_type(mitab_handle dataset, int32_t field);
int32_t mitab_c_get_field_width(mitab_handle dataset, int32_t field);
int32_t mitab_c_get_field_precision(mitab_handle dataset, int32_t field);
// The next existing feature id after last (-1: the first); -1 after the last.
int32_t mitab_c_next_feature_id(mitab_handle dataset, int32_t last_feature_id);
// The feature with that id; 0 when there is none.
mitab_handle mitab_c_read_feature(mitab_handle dataset, int32_t feature_id);
int32_t mitab_c_get_type(mitab_handle feature);
// Parts: lines of a polyline, rings (of all polygons) of a region, 1 for a
// point. Out-of-range parts and vertices give 0.
int32_t mitab_c_get_parts(mitab_handle feature);
int32_t mitab_c_get_vertex_count(mitab_handle feature, int32_t part);
double mitab_c_get_vertex_x(mitab_handle feature, int32_t part, int32_t vertex);
double mitab_c_get_vertex_y(mitab_handle feature, int32_t part, int32_t vertex);
// All points of a part into points (what it held is replaced, its room
// kept): the same as the single-vertex calls, in one. Returns the count;
// 0 (points empty) for an unknown feature or part.
int32_t mitab_c_get_vertices(mitab_handle feature, int32_t part, std::vector<TFloatPoint>& points);
double mitab_c_get_field_as_double(mitab_handle feature, int32_t field);
// Text in the table's charset; dates YYYYMMDD, times HHMMSSmmm, date-times
// both; "" for an unset value.
std::string mitab_c_get_field_as_string(mitab_handle feature, int32_t field);

}  // namespace tarnex
