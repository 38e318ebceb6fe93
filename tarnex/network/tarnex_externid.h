// The external id index of a network folder: index1.bin holds each link's id
// in link order (link to id), index2.bin a hash table of buckets whose lists
// of link numbers are sorted by id (id to link by hashing and binary search).
//
// index1.bin: byte 0 the id kind K (0 = 32-bit ids, 255 = 64-bit ids,
// 1..254 = text ids of K UTF-16 code units), byte 1 the width of the bucket
// offsets in index2.bin (1 = 64-bit, else 32-bit), two bytes not read, then
// the ids of links 1, 2, 3 ... (4 or 8 bytes, or 2K bytes of UTF-16LE padded
// with U+0000).
// index2.bin: the bucket count B (a power of two), B byte offsets of the
// bucket lists, then the lists: 32-bit link numbers, bucket after bucket.
// Neither file is ever scrambled.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/tarnex_filebase.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

class TExternalID : public TFileBase {
public:
    TExternalID();
    // For a host that has opened the index files itself (either may be null).
    // The streams are borrowed: they must outlive this object, and Close
    // releases them without freeing them. They are read from position 0.
    TExternalID(TVeskStream* aStream1, TVeskStream* aStream2);
    ~TExternalID() override;

    // Opens or loads both files and reads their headers. cache1 / cache2
    // keep index1.bin / index2.bin in memory. Sizes, counts and the bucket
    // table are checked here: a damaged file raises naming the file.
    void Open(bool cache1, bool cache2);
    void Close();
    // EWrongFileSize naming index1.bin unless the open index holds the ids of
    // exactly LinkCount links: an index of another network would hand out
    // link numbers that network does not have.
    void CheckLinkCount(int32_t LinkCount) const;

    // The link whose id is externalid: true and iindex = the link, or false
    // and iindex = 0. For integer ids a text that is no integer raises
    // EConvertError.
    bool FindIndex(const std::string& externalid, int32_t& iindex);
    // The id of link iindex (1 .. number of links) as text: decimal for
    // integer ids, the text without leading and trailing blanks and control
    // characters for text ids.
    std::string FindExternalid(int32_t iindex);

    // v becomes an index on the same files that stays usable when this one
    // is closed or destroyed. What is held in memory is shared (it never
    // changes once loaded); a file read from disk gets a stream of v's own.
    void Clone(TExternalID& v);

    int32_t Stringlength() const { return fStringlength; }
    int32_t NumRecords() const { return fNumRecords; }
    int32_t MaxIndex() const { return fMaxIndex; }

private:
    // One of the two files: bytes in memory, or a stream (own or borrowed).
    struct TSource {
        std::string FileName;                               // for messages and clones
        std::shared_ptr<const std::vector<uint8_t>> Data;   // cached
        std::unique_ptr<TVeskStream> Owned;                 // a file of our own
        TVeskStream* Stream = nullptr;                      // Owned or a host's stream
        int64_t Size = 0;

        // Exactly Count bytes at Offset; a range outside the file raises
        // EReadError naming the file.
        void ReadAt(int64_t Offset, void* Buffer, int32_t Count) const;
        void Reset();
    };

    void OpenSource(TSource& S, TVeskStream* HostStream, const std::string& Name, bool Cache);
    void ReadHeaders();
    // The reads below are positional and use no scratch of the object, so
    // that several threads may look up ids at once without the switch.
    int32_t LinkAt(int64_t Entry) const;
    // Reads the stored id of a link: an integer, or the trimmed UTF-16 text.
    int64_t ReadIntId(int32_t Link) const;
    std::u16string ReadTextId(int32_t Link) const;
    int64_t IdAddress(int32_t Link) const;

    std::mutex Crit;
    int32_t fNumRecords = 0;
    TVeskStream* fHostStream1 = nullptr;
    TVeskStream* fHostStream2 = nullptr;
    TSource fIndex1;
    TSource fIndex2;
    // Bucket starts as entry numbers of index2.bin (byte offset / 4), B + 1
    // elements; shared with clones.
    std::shared_ptr<const std::vector<int64_t>> fPositions;
    int32_t fMaxIndex = 0;
    int32_t fStringlength = 0;
};

// Writers of the two files, for a network's links 1 .. ids.size() (ids[0] is
// link 1). Bucket lists are sorted by id; B is 256. Offsets are 64-bit when
// Offsets64 is set or when index2.bin would pass 2^31 - 1 bytes. Duplicate
// ids raise EInvalidParameter and nothing is written. The directory
// variants create index1.bin and index2.bin in Directory.
// Whether two of the ids are equal, found as the writers find them (a check
// before writing that costs far less than sorting all the ids).
bool HasRepeatedIds(const std::vector<int64_t>& ids);
void WriteExternalIdIndex(TVeskStream& Index1, TVeskStream& Index2, const std::vector<int32_t>& ids,
                          bool Offsets64 = false);
void WriteExternalIdIndex(TVeskStream& Index1, TVeskStream& Index2, const std::vector<int64_t>& ids,
                          bool Offsets64 = false);
// Text ids of at most Width (1..254) UTF-16 code units, stored right-padded.
void WriteExternalIdIndex(TVeskStream& Index1, TVeskStream& Index2, const std::vector<std::string>& ids,
                          int32_t Width, bool Offsets64 = false);
void WriteExternalIdIndexFiles(const std::string& Directory, const std::vector<int32_t>& ids,
                               bool Offsets64 = false);
void WriteExternalIdIndexFiles(const std::string& Directory, const std::vector<int64_t>& ids,
                               bool Offsets64 = false);
void WriteExternalIdIndexFiles(const std::string& Directory, const std::vector<std::string>& ids,
                               int32_t Width, bool Offsets64 = false);

}  // namespace tarnex
