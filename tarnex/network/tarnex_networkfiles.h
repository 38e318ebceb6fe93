// The binary graph files of a network folder: link lengths (length.bin), end
// nodes (link.bin), node coordinates (coord.bin), the degree-bucketed
// adjacency (node.bin), attribute words (attribute.bin) and limit bytes
// (limit<N>.bin). Little-endian records without headers; every value passes
// through the sequential scrambler, restarted at each file.
//
// Readers check sizes and counts before they allocate or index, so a damaged
// or hostile folder gives an exception naming the file, never a wild read.
// Per-link arrays have LinkCount + 1 elements and per-node arrays
// NodeCount + 1; element 0 carries nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tarnex_io.h"
#include "network/tarnex_progress.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

inline constexpr const char* LengthFileName = "length.bin";
inline constexpr const char* LinkFileName = "link.bin";
inline constexpr const char* CoordFileName = "coord.bin";
inline constexpr const char* NodeFileName = "node.bin";
inline constexpr const char* AttributeFileName = "attribute.bin";
// "limit" + N + ".bin", N in decimal without leading zeros.
std::string LimitFileName(int32_t FileNumber);

// The adjacency as node.bin stores it. Nodes are numbered by falling degree,
// so the degree counts a[k] = C(k) (nodes of degree k or more) give every
// node's degree, and slot k holds the k-th link of nodes 1..C(k).
struct TNodeArray {
    int32_t Fmaxdegree = 0;                 // D
    TIntegerArray a;                        // a[1..D+1], a[D+1] = 0; a[0] unused
    std::vector<TIntegerArray> FNodearray;  // [1..D], slot k: C(k) + 1 entries; [0] unused

    int32_t NodeCount() const { return Fmaxdegree > 0 ? a[1] : 0; }
    // 0 for a node outside 1..NodeCount.
    int32_t Degree(int32_t node) const;
    // Entry k (1..Degree) of a node, signed; no checks.
    int32_t Entry(int32_t node, int32_t k) const { return FNodearray[k][node]; }
    // Number of entries in all slots.
    int64_t EntryCount() const;
};

// The link and node arrays of a network, as its folder holds them.
struct TNetworkGraph {
    int32_t LinkCount = 0;
    int32_t NodeCount = 0;  // from coord.bin, which node.bin must agree with
    TCostArray FLength;     // km; 0 for a placeholder link
    TIntegerArray Fromnode, tonode;
    TDoubleArray FX, FY;
    TNodeArray Nodes;
};

// Builds the adjacency from end nodes that are already numbered by falling
// degree: each link of non-zero length stands at its from-node and its
// to-node (a loop twice at its node), in increasing link number. Raises
// EInvalidParameter when an end node is out of range or the numbering does
// not fall with the degree.
TNodeArray BuildNodeArray(int32_t LinkCount, int32_t NodeCount, const TCostArray& FLength,
                          const TIntegerArray& Fromnode, const TIntegerArray& tonode);

// One graph file to read: a file of the folder (EFileMissing "File is
// missing: %s" with the full path when it is not there), or a caller's
// pre-opened stream, read from its current position and neither sought back
// nor freed.
class TGraphFileInput {
public:
    TGraphFileInput(const std::string& Directory, const std::string& Name);
    TGraphFileInput(TVeskStream& Stream, const std::string& Name);

    TVeskStream& Stream() { return *fStream; }
    // The full path, or the name with " (stream)" for a stream.
    const std::string& FileName() const { return fFileName; }
    bool FromFolder() const { return fOwned != nullptr; }
    // Bytes from the current position to the end.
    int64_t Remaining();

private:
    std::unique_ptr<TVeskStream> fOwned;
    TVeskStream* fStream = nullptr;
    std::string fFileName;
};

// The readers set ProgressMaxValue (LinkCount, NodeCount, or 2 x LinkCount
// for node.bin) and report every 1/1024 of the records and after the last;
// the caller sets the window.
// A file shorter than its counts say raises EWrongFileSize naming it.
TCostArray ReadLengths(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TProgress* Progress = nullptr);
void ReadLinks(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TIntegerArray& Fromnode, TIntegerArray& tonode,
               TProgress* Progress = nullptr);
// NodeCount is the size div 16; a remainder is ignored. Returns NodeCount.
int32_t ReadCoords(TGraphFileInput& In, int64_t Key, TDoubleArray& FX, TDoubleArray& FY, TProgress* Progress = nullptr);
// Checks the counts (falling, within the file and within 2 x LinkCount
// entries) and that every entry is a link number 1..LinkCount, signed.
TNodeArray ReadNodes(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TProgress* Progress = nullptr);
// From the folder the size must be exactly 2 x LinkCount: Exception
// "Attribute file has incorrect size" before any word is read.
TWordArray ReadAttributes(TGraphFileInput& In, int32_t LinkCount, int64_t Key, TProgress* Progress = nullptr);
// limit<FileNumber>.bin of the folder: a missing file raises the stream's
// EFOpenError; a size other than LinkCount raises EWrongFileSize "Wrong size
// of limitfile %d, expected %d" (size in bytes, link count).
std::vector<uint8_t> ReadLimit(const std::string& Directory, int32_t FileNumber, int32_t LinkCount, int64_t Key);

// What the files say together: end nodes within 1..NodeCount (0 and 0 only
// for a placeholder), node.bin's node count equal to coord.bin's, and every
// link of non-zero length exactly once at each end in the adjacency (a loop
// twice at its node), placeholders nowhere. Raises Exception naming the file
// at fault.
void CheckGraph(const TNetworkGraph& G, const std::string& Directory);

// Streams that replace folder files (null: read the folder's file).
struct TGraphStreams {
    TVeskStream* LengthStream = nullptr;
    TVeskStream* LinkStream = nullptr;
    TVeskStream* CoordStream = nullptr;
    TVeskStream* NodeStream = nullptr;
};

// length.bin, link.bin, coord.bin and node.bin in the network's progress
// windows 0..8, 8..21, 21..47, 47..60, then CheckGraph.
TNetworkGraph ReadGraphFiles(const std::string& Directory, int32_t LinkCount, int64_t Key,
                             const TGraphStreams& Streams = {}, TProgress* Progress = nullptr);

// Writers. Arrays must hold LinkCount + 1 (NodeCount + 1) elements, else
// EInvalidParameter before anything is written. The stream forms write at the
// stream's position; the folder forms create or replace the file and remove it
// again when writing fails.
void WriteLengths(TVeskStream& S, const TCostArray& FLength, int32_t LinkCount, int64_t Key);
void WriteLinks(TVeskStream& S, const TIntegerArray& Fromnode, const TIntegerArray& tonode, int32_t LinkCount,
                int64_t Key);
void WriteCoords(TVeskStream& S, const TDoubleArray& FX, const TDoubleArray& FY, int32_t NodeCount, int64_t Key);
void WriteNodes(TVeskStream& S, const TNodeArray& Nodes, int64_t Key);
void WriteAttributes(TVeskStream& S, const TWordArray& Fattribute, int32_t LinkCount, int64_t Key,
                     TProgress* Progress = nullptr);
void WriteLimit(TVeskStream& S, const std::vector<uint8_t>& Limit, int32_t LinkCount, int64_t Key);

void WriteAttributeFile(const std::string& Directory, const TWordArray& Fattribute, int32_t LinkCount, int64_t Key,
                        TProgress* Progress = nullptr);
void WriteLimitFile(const std::string& Directory, int32_t FileNumber, const std::vector<uint8_t>& Limit,
                    int32_t LinkCount, int64_t Key);
// length.bin, link.bin, coord.bin and node.bin.
void WriteGraphFiles(const std::string& Directory, const TNetworkGraph& G, int64_t Key);

}  // namespace tarnex
