// The native TAB reader: geometry straight from the .map file through the
// object pointers of the .id file, z-levels from the .dat table. The .map is
// held in memory; every pointer, block chain and point count is checked
// against its size before it is followed.
//
// Variant 0 has 32-bit pointers and object ids (.map version 500 or 1252),
// variant 1 64-bit ones (1500).
#include <cstring>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_functions.h"
#include "foundation/tarnex_functions_geometry.h"
#include "foundation/tarnex_textfilereader.h"
#include "gis/tarnex_charset.h"
#include "gis/tarnex_coordsys.h"
#include "import/tarnex_import.h"
#include "import/tarnex_import_internal.h"

namespace tarnex {

namespace {

// Checked little-endian reads from the .map image.
class TMapImage {
public:
    explicit TMapImage(const std::string& FileName) : fName(FileName) { fData.LoadFromFile(FileName); }
    TVeskMemoryStream& Stream() { return fData; }
    int64_t Size() { return fData.GetSize(); }
    const std::string& Name() const { return fName; }
    // The accessors below do no range check of their own, so an offset taken from the file must
    // pass through here first. Subtracting Count from the size, instead of adding it to Pos,
    // cannot overflow for a huge 64-bit pointer.
    void Need(int64_t Pos, int64_t Count, int32_t Object) {
        if (Pos < 0 || Count < 0 || Pos > Size() - Count)
            DamagedInput(fName, Format("object %d points outside the file (offset %d)", {Object, Pos}));
    }
    int16_t I16(int64_t Pos) { return Get<int16_t>(Pos); }
    uint16_t U16(int64_t Pos) { return Get<uint16_t>(Pos); }
    int32_t I32(int64_t Pos) { return Get<int32_t>(Pos); }
    int64_t I64(int64_t Pos) { return Get<int64_t>(Pos); }
    uint8_t U8(int64_t Pos) { return Get<uint8_t>(Pos); }
    // A pointer of the variant's width.
    int64_t Ptr(int64_t Pos, int32_t v) { return v == 0 ? I32(Pos) : I64(Pos); }

private:
    // memcpy can take the value from an odd address, where reading through a cast pointer would be
    // undefined behaviour.
    template <typename T>
    T Get(int64_t Pos) {
        T x;
        std::memcpy(&x, fData.Memory() + Pos, sizeof(T));
        return x;
    }
    TVeskMemoryStream fData;
    std::string fName;
};

// Cuts out the name between the quotes after the first CHARSET outside a '!' line: Type NATIVE
// Charset "WindowsLatin1" gives WindowsLatin1, which is then looked up as a code page. Without
// such a line the answer is 1252.
uint16_t TabCodePage(const std::string& TabFile) {
    TTextFileReader r(TabFile, 0);
    while (!r.Eof()) {
        const std::string line = r.ReadLine();
        if (!line.empty() && line[0] == '!') continue;
        const std::string up = UpperCaseAscii(line);
        const size_t at = up.find("CHARSET");
        if (at == std::string::npos) continue;
        std::string rest = line.substr(at + 7);
        const size_t b = rest.find_first_not_of(" \t");
        rest = b == std::string::npos ? std::string() : rest.substr(b);
        if (!rest.empty()) rest.erase(0, 1);
        const size_t q = rest.find('"');
        if (q != std::string::npos) rest.resize(q);
        return CharSetList().Charset2CodePage(rest);
    }
    return 1252;
}

}  // namespace

// Every .id entry takes the next link number, also when it is deleted, of another type or has a
// bad point count; such links are reported and get no vertices. This keeps link numbers in step
// with the .dat records. Damaged input throws instead, and the run's files are dropped.
void TImport::ImportTAB(int32_t variant) {
    const int32_t v = variant;
    const int32_t psize = 4 + 4 * v;
    try {
        const uint16_t codepage = TabCodePage(fFiles[0]);
        int64_t total = 0;
        for (const std::string& f : fFiles) total += FileSizeByName(SiblingFile(f, ".id")) / psize;
        SetProgressMaxValue(static_cast<double>(total));

        std::unique_ptr<TDbfFiles> dat;
        fZLevels = false;
        if (fZfromField >= 0 && fZtoField >= 0) {
            dat = std::make_unique<TDbfFiles>(codepage);
            for (const std::string& f : fFiles) dat->Add(SiblingFile(f, ".dat"));
            OpenZLevelTable(*dat, fZfromField, fZtoField);
            fZLevels = true;
        }

        for (size_t fi = 0; fi < fFiles.size() && !Cancelled(); ++fi) {
            const int32_t f = static_cast<int32_t>(fi);
            // Lives for one pass of the loop, so only one .map is held in memory at a time.
            TMapImage map(SiblingFile(fFiles[fi], ".map"));
            if (map.Size() < 512) DamagedInput(map.Name(), "the file is shorter than its header");
            const int32_t B = map.U16(262);
            // The masks and shifts below work only for a power of two, which has a single bit set:
            // 512 & 511 is 0, while 600 & 599 is 592.
            if (B < 64 || (B & (B - 1)) != 0)
                DamagedInput(map.Name(), Format("block size %d is not a power of two", {B}));
            const int32_t s = CeilLog2(B);
            const std::string idName = SiblingFile(fFiles[fi], ".id");
            TVeskBufferedStream id(std::make_unique<TVeskFileStream>(idName, fmOpenRead | fmShareDenyWrite));
            const int64_t n = id.GetSize() / psize;

            double xs = 1, ys = 1, xd = 0, yd = 0;
            std::string clause;
            TCoordinateUnit unit = fCoordinateUnit;
            MapHeaderCoordSys(map.Stream(), xs, ys, xd, yd, unit, clause);
            fCoordinateUnit = unit;
            if (fi == 0) {
                fCoordSys = clause;
                SettleUnit();
            } else if (fFailOnDifferentCoordSys && clause != fCoordSys) {
                throw Exception("Different Coordsys in input tables");
            }
            // Undoes the map's integer scaling: with xd = 500 and xs = 100, X = 1500 becomes 10.
            auto toPoint = [&](int64_t X, int64_t Y) {
                return TFloatPoint{(static_cast<double>(X) - xd) / xs, (static_cast<double>(Y) - yd) / ys};
            };

            // No block starts at -1, so the first short line of each file loads its centre;
            // following ones in the same block reuse cx and cy.
            int64_t centreBlock = -1;
            int32_t cx = 0, cy = 0;
            for (int64_t k = 1; k <= n && !Cancelled(); ++k) {
                if (fLinkCount == INT32_MAX) throw ETooManyLinks("Too many objects for one network");
                ++fLinkCount;
                fLinkCountFile = static_cast<int32_t>(k);
                const int32_t obj = fLinkCountFile;
                // The record is the running link number, not k: after a first table of 100
                // objects, object 5 of the second reads record 105.
                if (fZLevels) ReadZLevels(*dat, fZfromField, fZtoField, fLinkCount, fZFrom, fZTo);
                // Called before the object is examined, so links that are skipped below get their
                // call too and later links do not move up.
                WriteCoord3Index();
                ProgressExecute(fLinkCount);
                const int64_t p = v == 0 ? id.ReadInt32() : id.ReadInt64();
                if (p == 0) {
                    AddImportError(f, obj, fLinkCount, ecDeleted, 0);
                    continue;
                }
                map.Need(p, 1 + psize, obj);
                const uint8_t type = map.U8(p);
                const int64_t data = p + 1 + psize;
                switch (type) {
                    case 4: {
                        map.Need(data, 8, obj);
                        // Clears the low s bits to find the block that holds the object: with B =
                        // 512, s is 9 and p = 1300 gives 1024.
                        const int64_t block = (p >> s) << s;
                        if (block != centreBlock) {
                            map.Need(block + 4, 8, obj);
                            cx = map.I32(block + 4);
                            cy = map.I32(block + 8);
                            centreBlock = block;
                        }
                        if (fVertices.size() < 2) fVertices.resize(2);
                        // The coordinates are 16-bit offsets from the block's centre; widening to
                        // 64 bits first keeps the sum from overflowing near the 32-bit limits.
                        fVertices[0] = toPoint(int64_t{cx} + map.I16(data), int64_t{cy} + map.I16(data + 2));
                        fVertices[1] = toPoint(int64_t{cx} + map.I16(data + 4), int64_t{cy} + map.I16(data + 6));
                        fNumPoints = 2;
                        AddLinkVertices(f);
                        break;
                    }
                    case 5: {
                        map.Need(data, 16, obj);
                        if (fVertices.size() < 2) fVertices.resize(2);
                        fVertices[0] = toPoint(map.I32(data), map.I32(data + 4));
                        fVertices[1] = toPoint(map.I32(data + 8), map.I32(data + 12));
                        fNumPoints = 2;
                        AddLinkVertices(f);
                        break;
                    }
                    case 7:
                    case 8: {
                        const bool compressed = type == 7;
                        map.Need(data, psize + 4, obj);
                        int64_t c = map.Ptr(data, v);
                        const uint32_t z = static_cast<uint32_t>(map.I32(data + psize));
                        // z holds a byte length, at 4 bytes per compressed point and 8 otherwise:
                        // z = 40 gives 10 or 5 points. The masks leave out its top bit, so that
                        // bit cannot inflate the count.
                        const int32_t np = compressed ? static_cast<int32_t>((z >> 2) & 0x1FFFFFFF)
                                                      : static_cast<int32_t>((z >> 3) & 0x0FFFFFFF);
                        if (np <= 1) {
                            AddImportError(f, obj, fLinkCount, ecZeroOrOneVertices, np);
                            break;
                        }
                        // Tested before fVertices is sized, so a damaged count cannot demand a
                        // buffer for up to 536870911 points.
                        if (np > MaxLinkVertices) {
                            AddImportError(f, obj, fLinkCount, ecTooManyVertices, np);
                            break;
                        }
                        int64_t ox = 0, oy = 0;
                        if (compressed) {
                            // Compressed points are 16-bit offsets from this origin; ox and oy
                            // stay 0 for the 32-bit type, so the same loop serves both.
                            map.Need(p + 17 + 8 * v, 8, obj);
                            ox = map.I32(p + 17 + 8 * v);
                            oy = map.I32(p + 21 + 8 * v);
                        }
                        const int32_t w = compressed ? 2 : 4;
                        // Reads one coordinate value, following the block chain
                        // when the current coordinate block is used up.
                        auto value = [&]() -> int64_t {
                            // Arriving at a multiple of B means the block is used up, and it began
                            // B bytes earlier. With B = 512 and v = 0, c = 2048 ends the block at
                            // 1536; if its link at 1540 says 5120, reading goes on at 5128, past
                            // the header there.
                            if (c > 0 && (c & (B - 1)) == 0) {
                                const int64_t blockStart = c - B;
                                map.Need(blockStart + 4 + psize, 0, obj);
                                map.Need(blockStart + 4, psize, obj);
                                const int64_t next = map.Ptr(blockStart + 4, v);
                                // A next block must start on a block boundary, and 0 would end the
                                // chain while values are still due. A chain that runs in a circle
                                // still finishes, because np limits the number of reads.
                                if (next <= 0 || (next & (B - 1)) != 0)
                                    DamagedInput(map.Name(),
                                                 Format("object %d has a broken coordinate block chain", {obj}));
                                c = next + 8 + 8 * v;
                            }
                            map.Need(c, w, obj);
                            const int64_t x = compressed ? int64_t{map.I16(c)} : int64_t{map.I32(c)};
                            c += w;
                            return x;
                        };
                        if (fVertices.size() < static_cast<size_t>(np)) fVertices.resize(static_cast<size_t>(np));
                        for (int32_t i = 0; i < np; ++i) {
                            // X and Y are read in separate statements because the order of two
                            // calls among function arguments is unspecified, and each call moves
                            // c.
                            const int64_t X = value();
                            const int64_t Y = value();
                            fVertices[static_cast<size_t>(i)] = toPoint(ox + X, oy + Y);
                        }
                        fNumPoints = np;
                        AddLinkVertices(f);
                        break;
                    }
                    default:
                        AddImportError(f, obj, fLinkCount, ecNotPolyLine, type);
                        break;
                }
            }
            if (id.Position() < n * psize && !Cancelled()) DamagedInput(idName, "the index ends early");
        }
        // One more call after the last link closes the index, so n links make n + 1 calls.
        WriteCoord3Index();
        CloseRunFiles();
    } catch (...) {
        DropRunFiles();
        throw;
    }
}

}  // namespace tarnex
