// TNetwork: time and cost sets, speeds, and the transfers of per-link values
// to and from columns of a dBase table whose record number is the link.
#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/tarnex_bitarray.h"
#include "gis/tarnex_dbffiles.h"
#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_format.h"
#include "foundation/tarnex_integerlist.h"
#include "network/tarnex_network.h"
#include "network/tarnex_roadclassspeed.h"
#include "network/tarnex_turn.h"

namespace tarnex {

namespace {

// Index of a set in a list of count sets; Text is the message template
// ("index must be 0 to %d (is %d)" and its variants).
void CheckSetIndex(int32_t index, size_t count, const char* Text) {
    // With a count of 0 every index fails, and the message then names the range as 0 to -1.
    if (index < 0 || static_cast<size_t>(index) >= count)
        throw EOutOfRange(Format(Text, {static_cast<int32_t>(count) - 1, index}));
}

// Minutes for a length in km at a speed in km/h.
float Minutes(float length, double speed) { return static_cast<float>(static_cast<double>(length) / speed * 60.0); }

}  // namespace

// ---- sets -------------------------------------------------------------------------------

void TNetwork::CreateArrayTime(int32_t n) {
    CheckOpen();
    // Sets are only ever added here: a smaller n returns at once, and existing sets keep their
    // values when the list grows.
    if (n <= TimeSetCount()) return;
    // A new set starts with the lengths: every link at 60 km/h.
    FTime.resize(static_cast<size_t>(n), FLength);
    FTimeAlphaUpdateNeeded = true;
}

void TNetwork::CreateArrayCost(int32_t n) {
    CheckOpen();
    if (n <= CostSetCount()) return;
    // The new sets are copies of the lengths, so until CalculateCost or a setter runs, the cost of
    // a link is its length in km.
    FCost.resize(static_cast<size_t>(n), FLength);
    FCostAlphaUpdateNeeded = true;
}

// Adds turn sets one at a time until there are n, each built for the current link count. Sets
// already present are untouched, and a smaller n does nothing.
void TNetwork::CreateArrayTurn(int32_t n) {
    CheckOpen();
    while (TurnSetCount() < n) FTurnList.push_back(std::make_unique<TTurnRestrictions>(FLinkCount));
}

void TNetwork::CalculateTime(int32_t index, const TRoadClassSpeed& RCS) {
    CheckOpen();
    CheckSetIndex(index, FTime.size(), "index must be 0 to %d (is %d)");
    TCostArray& time = FTime[static_cast<size_t>(index)];
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        const auto l = static_cast<size_t>(link);
        // A link of 0.5 km at 50 km/h gets 0.5 / 50 * 60 = 0.6 minutes.
        time[l] = Minutes(FLength[l], RCS.Get(GetRoadClass(link)));
    }
    // The loop writes the array directly and bypasses SetTime_raw, so the flag has to be raised
    // here.
    FTimeAlphaUpdateNeeded = true;
}

void TNetwork::CalculateCost(int32_t costindex, float weightlength, float weighttime, int32_t timeindex,
                             double maxspeed) {
    CheckOpen();
    CheckSetIndex(costindex, FCost.size(), "costindex must be 0 to %d (is %d)");
    // timeindex matters only when time has a weight; with weighttime at 0 or below it is neither
    // checked nor used.
    if (weighttime > 0) CheckSetIndex(timeindex, FTime.size(), "timeindex must be 0 to %d (is %d)");
    TCostArray& cost = FCost[static_cast<size_t>(costindex)];
    // A null pointer marks the case where cost depends on length alone.
    const TCostArray* time = weighttime > 0 ? &FTime[static_cast<size_t>(timeindex)] : nullptr;
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        const auto l = static_cast<size_t>(link);
        const double length = FLength[l];
        double c;
        if (time) {
            // Worked on a copy, so the cap never alters the time set. For 2 km stored with 1
            // minute and a maxspeed of 100, t is raised to 1.2 minutes; with weighttime 1 and
            // weightlength 0.5 the cost is 1.2 + 1.0 = 2.2. A maxspeed of 0 switches the cap off.
            double t = (*time)[l];
            // No link is faster than maxspeed.
            if (maxspeed != 0) t = std::max(t, length / maxspeed * 60.0);
            c = t * weighttime;
            if (weightlength > 0) c += length * weightlength;
        } else {
            // Without time the length weight is applied whatever its sign, so a weight of 0 gives
            // every link the cost 0.
            c = length * weightlength;
        }
        // The sum is formed in double and rounded to float once, at the store.
        cost[l] = static_cast<float>(c);
    }
    FCostAlphaUpdateNeeded = true;
}

// The readers below check the set index and the link number: a wrong index
// or link is an exception, never a read outside the arrays. The placeholder
// test of CheckLink is left to GetCost, which always made it.
float TNetwork::GetTime(int32_t index, int32_t link) const {
    CheckSetIndex(index, FTime.size(), "index must be 0 to %d (is %d)");
    CheckLinkRange(link);
    return FTime[static_cast<size_t>(index)][static_cast<size_t>(link)];
}

float TNetwork::GetCost(int32_t index, int32_t link) const {
    CheckOpen();
    CheckLink(link);
    CheckSetIndex(index, FCost.size(), "Index must be 0 to %d (is %d)");
    return FCost[static_cast<size_t>(index)][static_cast<size_t>(link)];
}

float TNetwork::GetSpeed(int32_t index, int32_t link) const {
    const float time = GetTime(index, link);
    // A link without a time (a placeholder) has no speed: 0, not a division by 0.
    if (!(time > 0)) return 0;
    // The reverse of Minutes: 0.5 km in 0.6 minutes gives 50 km/h.
    return static_cast<float>(static_cast<double>(FLength[static_cast<size_t>(link)]) / time * 60.0);
}

void TNetwork::SetTime(int32_t index, int32_t link, float time) {
    CheckOpen();
    CheckLink(link);
    CheckSetIndex(index, FTime.size(), "index must be 0 to %d (is %d)");
    // Written as a negated comparison so that a NaN, for which time > 0 is false, is rejected as
    // well.
    if (!(time > 0)) throw EOutOfRange(Format("Time should be >0 (is %n)", {time}));
    SetTime_raw(index, link, time);
}

void TNetwork::SetSpeed(int32_t index, int32_t link, float speed) {
    CheckOpen();
    CheckLink(link);
    CheckSetIndex(index, FTime.size(), "index must be 0 to %d (is %d)");
    // The speed becomes a divisor in Minutes, so zero must be stopped here; the raw setter does
    // not test it.
    if (!(speed > 0)) throw EOutOfRange(Format("Speed should be >0 (is %n)", {speed}));
    SetSpeed_raw(index, link, speed);
}

void TNetwork::SetCost(int32_t index, int32_t link, float cost) {
    CheckOpen();
    CheckLink(link);
    CheckSetIndex(index, FCost.size(), "Index must be 0 to %d (is %d)");
    // FAllowNegativeCost switches the whole test off, so zero is then accepted too.
    if (!FAllowNegativeCost && !(cost > 0)) throw EOutOfRange(Format("Cost should be >0 (is %n)", {cost}));
    SetCost_raw(index, link, cost);
}

void TNetwork::SetTime_raw(int32_t index, int32_t link, float time) {
    float& stored = FTime[static_cast<size_t>(index)][static_cast<size_t>(link)];
    // Only a drop in the value raises the flag. A rise leaves it as it is, and nothing here clears
    // it, so an update that is already due stays due.
    if (stored > time) FTimeAlphaUpdateNeeded = true;
    stored = time;
}

void TNetwork::SetSpeed_raw(int32_t index, int32_t link, float speed) {
    // Only the time is stored. GetSpeed works the speed out again from length and time, so it may
    // differ from the value set here in the last digits.
    SetTime_raw(index, link, Minutes(FLength[static_cast<size_t>(link)], speed));
}

void TNetwork::SetCost_raw(int32_t index, int32_t link, float cost) {
    float& stored = FCost[static_cast<size_t>(index)][static_cast<size_t>(link)];
    // The same rule as in SetTime_raw, with the flag that belongs to the cost sets.
    if (stored > cost) FCostAlphaUpdateNeeded = true;
    stored = cost;
}

float TNetwork::Length() const {
    CheckOpen();
    float sum = 0;  // single precision, in link order
    // Placeholders have length 0 and add nothing. Float addition depends on order, so summing
    // differently could change the last digits of the total.
    for (int32_t link = 1; link <= FLinkCount; ++link) sum += FLength[static_cast<size_t>(link)];
    return sum;
}

float TNetwork::LinkLength(int32_t link) const {
    CheckOpen();
    // Only the range is checked, so a placeholder is answered with its length of 0.
    CheckLinkRange(link);
    return FLength[static_cast<size_t>(link)];
}

// ---- column transfers with the road table ------------------------------------------------

namespace {

// The checks every transfer of link values makes, with messages that start
// with the operation's name. Opens the table and returns the field number.
int32_t OpenLinkColumn(TDbfFile& table, const std::string& op, int32_t index, size_t setCount, int32_t LinkCount,
                       const std::string& filename, int32_t fieldindex, const std::string& fieldname, bool forUpdate) {
    // The set index is tested before the file is touched. The joined message is a temporary that
    // lives until the call returns, so the pointer from c_str() is valid throughout CheckSetIndex.
    CheckSetIndex(index, setCount, (op + ": index must be 0 to %d (is %d)").c_str());
    std::error_code ec;
    // With the error code overload a failed query counts as a missing file and raises no
    // filesystem exception of its own.
    if (!std::filesystem::is_regular_file(filename, ec)) throw Exception(op + ": File does not exist");
    table.Open(forUpdate);
    // Records are matched to links by number alone, so a table with another count cannot belong to
    // this network.
    if (table.RecordCount() != LinkCount) throw Exception(op + ": Wrong record count");
    // A field name, when given, wins over fieldindex. The range test below covers both ways; field
    // numbers start at 0.
    int32_t field = fieldindex;
    if (!fieldname.empty()) {
        field = table.FindField(fieldname);
        if (field < 0) throw Exception(op + ": Invalid fieldname");
    }
    if (field < 0 || field >= table.FieldCount()) throw Exception(op + ": Invalid field index");
    return field;
}

}  // namespace

void TNetwork::ReadTime(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname) {
    CheckOpen();
    // The table is only constructed here; OpenLinkColumn opens it once the set index and the file
    // have passed their checks.
    TDbfFile table(filename, 0);
    const int32_t field =
        OpenLinkColumn(table, "ReadTime", index, FTime.size(), FLinkCount, filename, fieldindex, fieldname, false);
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        if (FLength[static_cast<size_t>(link)] == 0) continue;
        const double v = table.ReadFloat(field, link);
        // A zero or negative field leaves the link's old time in place. The raw setter is enough
        // because the index and the link range are already known to be valid.
        if (v > 0) SetTime_raw(index, link, static_cast<float>(v));
    }
}

void TNetwork::ReadSpeed(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                         bool mph) {
    CheckOpen();
    TDbfFile table(filename, 0);
    const int32_t field =
        OpenLinkColumn(table, "ReadSpeed", index, FTime.size(), FLinkCount, filename, fieldindex, fieldname, false);
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        if (FLength[static_cast<size_t>(link)] == 0) continue;
        double v = table.ReadFloat(field, link);
        if (!(v > 0)) continue;
        // Has to come before SetSpeed_raw, since Minutes takes km/h: 30 mph goes in as about 48.3
        // km/h.
        if (mph) v *= KmPerMile;
        SetSpeed_raw(index, link, static_cast<float>(v));
    }
}

void TNetwork::ReadCost(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname) {
    CheckOpen();
    TDbfFile table(filename, 0);
    const int32_t field =
        OpenLinkColumn(table, "ReadCost", index, FCost.size(), FLinkCount, filename, fieldindex, fieldname, false);
    for (int32_t link = 1; link <= FLinkCount; ++link) {
        if (FLength[static_cast<size_t>(link)] == 0) continue;
        const double v = table.ReadFloat(field, link);
        // As with times, a field that is not above 0 keeps the cost the link already has, so a
        // partly filled column updates only the links it covers.
        if (v > 0) SetCost_raw(index, link, static_cast<float>(v));
    }
}

// Writes speeds in km/h, worked out from the time set by GetSpeed. Records of placeholder links
// are not written and keep what the table held.
void TNetwork::SaveSpeed(int32_t index, const std::string& filename, int32_t fieldindex, const std::string& fieldname) {
    CheckOpen();
    TDbfFile table(filename, 0);
    const int32_t field =
        OpenLinkColumn(table, "SaveSpeed", index, FTime.size(), FLinkCount, filename, fieldindex, fieldname, true);
    for (int32_t link = 1; link <= FLinkCount; ++link)
        if (FLength[static_cast<size_t>(link)] != 0) table.WriteFloat(field, link, GetSpeed(index, link));
    table.Close();  // a failing flush raises here, not silently in the destructor
}

namespace {

// Opens any table for update and returns the number of a numeric or logical
// field.
int32_t OpenAnyColumn(TDbfFile& table, const std::string& filename, int32_t fieldindex, const std::string& fieldname) {
    // Read3 comes through here as well, so reading a column also opens its table for update.
    table.Open(true);
    int32_t field = fieldindex;
    if (!fieldname.empty()) {
        field = table.FindField(fieldname);
        if (field < 0) throw Exception(Format("Field %s not found in %s", {fieldname, filename}));
    }
    Tdbffield info;
    // This catches a bad index from the caller; a field found by name is already known to exist.
    if (!table.FieldInfo(field, info)) throw Exception(Format("Invalid field index: %d", {field}));
    const TGISField t = info.FieldType;
    // Every other field type, such as text, is refused before a record is read or written.
    if (t != gfInteger && t != gfSmallInt && t != gfDecimal && t != gfFloat && t != gfLogical)
        throw Exception(Format("Field %d is the wrong type", {field}));
    return field;
}

void CheckColumnSize(const TDbfFile& table, int64_t size) {
    // Arrays are indexed by record number with entry 0 unused, so a table of 50 records goes with
    // an array of 51.
    if (size != table.RecordCount() + 1) throw Exception("Size of array do not match file size");
}

}  // namespace

void TNetwork::Read3(const std::string& filename, int32_t fieldindex, const std::string& fieldname, TBitArray& value) {
    TDbfFile table(filename, 0);
    const int32_t field = OpenAnyColumn(table, filename, fieldindex, fieldname);
    const int64_t records = table.RecordCount();
    Tdbffield info;
    table.FieldInfo(field, info);
    // A dBase logical column has no integer form: it is read by its letter,
    // so that what Write3 wrote reads back. (A MapInfo .dat logical column
    // stays refused by ReadInteger.)
    const bool letters = info.FieldType == gfLogical && table.DBFtype() == TDBFtype::dbf;
    // Collected in a local array and copied out only after the table is closed, so an exception on
    // the way leaves the caller's array as it was.
    TBitArray result(records + 1);
    for (int64_t r = 1; r <= records; ++r) {
        bool bit;
        if (letters) {
            const std::string v = table.ReadString(field, r);
            // Any other content, a blank field included, counts as false.
            bit = v == "T" || v == "t" || v == "Y" || v == "y";
        } else {
            bit = table.ReadInteger(field, r) != 0;
        }
        result.SetBit2(r, bit);
    }
    table.Close();
    result.Clone(value);
}

void TNetwork::Write1(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                      const TIntegerArray& value) {
    TDbfFile table(filename, 0);
    const int32_t field = OpenAnyColumn(table, filename, fieldindex, fieldname);
    // Compared before the write, so an array of the wrong size changes no record.
    CheckColumnSize(table, static_cast<int64_t>(value.size()));
    table.WriteIntegerArray(field, value);
    table.Close();
}

void TNetwork::Write2(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                      const TCostArray& value) {
    TDbfFile table(filename, 0);
    const int32_t field = OpenAnyColumn(table, filename, fieldindex, fieldname);
    CheckColumnSize(table, static_cast<int64_t>(value.size()));
    table.WriteCostArray(field, value);
    table.Close();
}

void TNetwork::Write3(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                      const TBitArray& value) {
    TDbfFile table(filename, 0);
    const int32_t field = OpenAnyColumn(table, filename, fieldindex, fieldname);
    CheckColumnSize(table, value.Size());
    table.WriteBitArray(field, value);
    table.Close();
}

void TNetwork::Write4(const std::string& filename, int32_t fieldindex, const std::string& fieldname,
                      const TIntegerList& value, bool reset) {
    TDbfFile table(filename, 0);
    const int32_t field = OpenAnyColumn(table, filename, fieldindex, fieldname);
    const int64_t records = table.RecordCount();
    // With reset the whole column is rewritten; without it only the listed records are touched.
    // For 5 records and the list 2, 9, reset leaves record 2 true and all others false, while no
    // reset sets record 2 and keeps the rest. Number 9 is passed over in both cases.
    if (reset) {
        TBitArray bits(records + 1);
        for (const int32_t r : value)
            if (r >= 1 && r <= records) bits.SetBit2(r, true);
        table.WriteBitArray(field, bits);
    } else {
        for (const int32_t r : value)
            if (r >= 1 && r <= records) table.WriteBoolean(field, r, true);
    }
    table.Close();
}

}  // namespace tarnex
