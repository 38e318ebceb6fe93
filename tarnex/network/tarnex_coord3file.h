// The intermediate shape points of a network's links: coord3.bin holds one
// record of two doubles (x, y) per point, links in order; coord3i.bin holds
// Count + 1 signed 32-bit entries, entry i being the record number of the
// first point of link i + 1, entry 0 being 0 and the last the number of
// records. With a key the doubles are scrambled by position (x at 2p, y at
// 2p + 1 for record p), so any point decodes on its own.
//
// TCoord3File reads them straight from the files on each request or from an
// in-memory copy made when it opens ("cached"). Records count from 0: link L
// is record L - 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/tarnex_encryption.h"
#include "network/tarnex_filebase.h"
#include "foundation/tarnex_io.h"
#include "foundation/tarnex_types.h"

namespace tarnex {

// Library switch for hosts that want the shape file and the external id index
// to serialise their uncached reads. Off by default. Their reads are safe for
// several threads without it: they read at positions and share no stream
// position.
inline std::atomic<bool> ThreadedFileAccess{false};

class TCoord3File : public TFileBase {
public:
    TCoord3File();
    // For files the host has opened as streams (read from position 0). The
    // streams are borrowed: they must outlive this object; Close lets go of
    // them without freeing them. With either stream null the object stays
    // closed.
    TCoord3File(bool cache, int64_t EncKey, TVeskStream* coord3stream, TVeskStream* coord3istream);
    ~TCoord3File() override;

    int32_t Count() const { return FCount; }
    bool Cached() const { return FCached; }

    // v becomes a copy that reads on its own: a cache is shared (it never
    // changes), files get streams of v's own. v is closed first.
    void Clone(TCoord3File& v);
    // Reads every record into memory, checking the whole index.
    void LoadIntoCache();
    // Opens coord3.bin and coord3i.bin of Directory; nothing when open. A
    // missing file raises EFileMissing "<file> is missing", a damaged one
    // EWrongFileSize or EReadError naming the file.
    void Open(bool Cache);
    // Releases the streams and the scrambler; a cache stays.
    void Close();

    // List.Count := n + 2 for the record's n points, which go to elements
    // 1 .. n; the caller fills 0 and n + 1 with the end nodes. List.Pnt only
    // grows.
    void ReadSection(int32_t RecID, TFloatPointArrayEx& List);
    // n + 2, the points of the full polyline.
    int32_t GetCount(int32_t RecID);
    // The record's n intermediate points in the in-memory copy, for inner
    // loops: no checks, no copy. Null when the file is not cached.
    const TFloatPoint* CachedSection_raw(int32_t RecID, int32_t& n) const noexcept {
        if (!FD) return nullptr;
        const int32_t a = FD->Start[static_cast<size_t>(RecID)];
        n = FD->Start[static_cast<size_t>(RecID) + 1] - a;
        return FD->Points.data() + a;
    }
    // Intermediate point index (0 .. n - 1).
    void GetCoord(int32_t RecID, uint16_t index, double& X, double& Y);

private:
    struct TCache {
        std::vector<int32_t> Start;  // Count + 1 entries, as coord3i.bin
        std::vector<TFloatPoint> Points;
    };

    void CheckOpenForRead() const;
    void CheckRecord(int32_t RecID) const;
    void Attach(const std::string& Name3, const std::string& Name3i);
    // Uncached reads are positional (ReadAt) through windows of the reading
    // thread's own: they share no stream position, so threads may read one
    // object at once without the switch.
    // Entries RecID and RecID + 1 of coord3i.bin, checked against each other
    // and against coord3.bin.
    void ReadRange(int32_t RecID, int32_t& a, int32_t& b) const;
    // Records p .. p + n - 1, decoded, into Out.
    void ReadPoints(int64_t p, int32_t n, TFloatPoint* Out) const;
    std::shared_ptr<TCache> BuildCache();

    int32_t FCount = 0;
    std::mutex FCrit;
    TVeskStream* FS = nullptr;
    TVeskStream* FSi = nullptr;
    bool FCached = false;
    std::unique_ptr<T32EncryptionArray> enc3;
    std::shared_ptr<const TCache> FD;

    std::unique_ptr<TVeskStream> FSOwned;
    std::unique_ptr<TVeskStream> FSiOwned;
    std::string FName3;   // for messages and clones
    std::string FName3i;
    int64_t FPoints = 0;  // records in coord3.bin
    uint64_t FKey = 0;    // names this reader's read windows (see the .cpp)
};

// Writes coord3.bin and coord3i.bin link after link.
class TCoord3FileWriter {
public:
    // Creates (or empties) both files in Directory.
    TCoord3FileWriter(const std::string& Directory, int64_t EncKey);
    // Writes to the caller's streams, which must outlive the writer.
    TCoord3FileWriter(TVeskStream& coord3, TVeskStream& coord3i, int64_t EncKey);
    ~TCoord3FileWriter();
    TCoord3FileWriter(const TCoord3FileWriter&) = delete;
    TCoord3FileWriter& operator=(const TCoord3FileWriter&) = delete;

    // The intermediate points of the next link, in drawing order.
    void Add(const TFloatPoint* Points, int32_t n);
    void Add(const TFloatPointArray& Points) { Add(Points.data(), static_cast<int32_t>(Points.size())); }
    // Writes what is buffered; raises when a write failed.
    void Finish();

    int32_t Count() const { return FCount; }

private:
    std::unique_ptr<TVeskBufferedStream> FOwn3, FOwn3i;
    TVeskStream* F3;
    TVeskStream* F3i;
    T32EncryptionArray enc;
    int32_t FCount = 0;
    int64_t FPoints = 0;
};

}  // namespace tarnex
