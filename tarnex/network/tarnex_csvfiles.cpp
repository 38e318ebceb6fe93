/*
 * Joins several comma-separated files into one run of lines and turns single fields into text or
 * integers. Open sums the sizes and lets MoveOn pick the first file with a line; from then on each
 * line is taken through NextLine, which calls MoveOn when the current reader is used up. The Read
 * forms and Read_Z split that line into the shared fFields, so each call uses up one line and
 * overwrites the fields of the one before. Until Open has run there is no reader: Eof is true and
 * lines come back empty.
 */
#include "network/tarnex_csvfiles.h"

#include <charconv>
#include <limits>
#include <type_traits>

#include "foundation/tarnex_codepage.h"
#include "foundation/tarnex_exceptions.h"

namespace tarnex {

namespace {

[[noreturn]] void RaiseNotInteger(std::string_view s) {
    throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Strips one sign and the base prefix, then parses the rest as unsigned. from_chars takes no sign
// for an unsigned type and skips no blanks, so "--5" and " 5" both raise.
template <typename T>
T ParseInteger(std::string_view s) {
    using U = std::make_unsigned_t<T>;
    std::string_view t = s;
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (!t.empty() && t.front() == '$') {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) RaiseNotInteger(s);
    U magnitude = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
    // Characters left over, as in "12a", are as wrong as a magnitude too large for U.
    if (ec != std::errc() || ptr != t.data() + t.size()) RaiseNotInteger(s);
    if (base == 16) {
        // Hexadecimal gives the bit pattern: $FFFFFFFF is -1 for 32 bits.
        const T v = static_cast<T>(magnitude);
        // Negating in U wraps where the signed type would overflow: "-$1" gives -1 and
        // "-$FFFFFFFF" gives 1 for 32 bits.
        return negative ? static_cast<T>(U(0) - static_cast<U>(v)) : v;
    }
    // The negative side reaches one further: for 32 bits "-2147483648" passes, while "2147483648"
    // raises.
    const U limit = negative ? U(std::numeric_limits<T>::max()) + 1 : U(std::numeric_limits<T>::max());
    if (magnitude > limit) RaiseNotInteger(s);
    return negative ? static_cast<T>(U(0) - magnitude) : static_cast<T>(magnitude);
}

}  // namespace

int32_t StrToInt(std::string_view S) { return ParseInteger<int32_t>(S); }
int64_t StrToInt64(std::string_view S) { return ParseInteger<int64_t>(S); }

TCSVFiles::TCSVFiles(uint16_t ACodePage) : FCodePage(ACodePage == 0 ? AnsiCodePage() : ACodePage) {}

TCSVFiles::~TCSVFiles() = default;

void TCSVFiles::Add(const std::string& filename) { fFiles.push_back(filename); }

void TCSVFiles::Add(const std::vector<std::string>& files) { fFiles.insert(fFiles.end(), files.begin(), files.end()); }

void TCSVFiles::Open() {
    fFile.reset();
    int64_t total = 0;
    for (const std::string& name : fFiles) total += TTextFileReader(name, FCodePage).Size();
    fTotalSize = total;
    fFileIndex = -1;
    fEof = false;
    fFilesPosition = 0;
    MoveOn();
}

// Loops so that files without a line are passed over. At the end fFile stays null and fEof true,
// which keeps later Eof and NextLine calls from advancing again.
void TCSVFiles::MoveOn() {
    for (;;) {
        int64_t finishedSize = 0;
        if (fFile) {
            finishedSize = fFile->Size();
            fFile.reset();
        }
        if (fFileIndex + 1 >= static_cast<int32_t>(fFiles.size())) {
            fFileIndex = static_cast<int32_t>(fFiles.size());
            fEof = true;
            return;
        }
        ++fFileIndex;
        // With a first file of 100 bytes, the second starts at position 99.
        if (fFileIndex > 0) fFilesPosition += finishedSize - 1;
        fFile = std::make_unique<TTextFileReader>(fFiles[static_cast<size_t>(fFileIndex)], FCodePage);
        fEof = fFile->Eof();
        if (!fEof) return;
    }
}

bool TCSVFiles::Eof() {
    if (fFile && fFile->Eof()) MoveOn();
    return fEof;
}

std::string TCSVFiles::NextLine() {
    if (!fFile) return {};
    if (fFile->Eof()) {
        MoveOn();
        if (fEof) return {};
    }
    return fFile->ReadLine();
}

int64_t TCSVFiles::Position() const { return fFilesPosition + (fFile ? fFile->Position() : 0); }

std::string TCSVFiles::ReadLine() { return NextLine(); }

void TCSVFiles::ReadLine(std::vector<std::string>& SL) { SplitCommaText(NextLine(), SL, FStrictDelimiter); }

// The pointer leads into fFields and holds only until the next line is split. The line is used up
// even when the index is out of range.
const std::string* TCSVFiles::ReadField(int32_t fieldindex) {
    SplitCommaText(NextLine(), fFields, FStrictDelimiter);
    if (fieldindex < 0 || fieldindex >= static_cast<int32_t>(fFields.size())) return nullptr;
    return &fFields[static_cast<size_t>(fieldindex)];
}

void TCSVFiles::Read(int32_t fieldindex, std::string& value) {
    const std::string* f = ReadField(fieldindex);
    value = f ? *f : std::string();
}

void TCSVFiles::Read(int32_t fieldindex, int64_t& value) {
    const std::string* f = ReadField(fieldindex);
    value = f ? StrToInt64(*f) : 0;
}

void TCSVFiles::Read(int32_t fieldindex, uint16_t& value) {
    const std::string* f = ReadField(fieldindex);
    // Converted at 32 bits first, so 70000 reads as 4464 and -1 as 65535. An empty field raises;
    // only a missing one gives 0.
    value = f ? static_cast<uint16_t>(StrToInt(*f)) : 0;
}

void TCSVFiles::Read(int32_t fieldindex, uint8_t& value) {
    const std::string* f = ReadField(fieldindex);
    value = f ? static_cast<uint8_t>(StrToInt(*f)) : 0;
}

void TCSVFiles::Read_Z(int32_t fieldindex1, int32_t fieldindex2, int32_t& z1, int32_t& z2) {
    SplitCommaText(NextLine(), fFields, FStrictDelimiter);
    const auto count = static_cast<int32_t>(fFields.size());
    if (fieldindex1 < 0 || fieldindex2 < 0 || fieldindex1 >= count || fieldindex2 >= count)
        throw Exception("Invalid fields for Z-levels defined");
    // z1 is already set if the second field then fails to convert.
    z1 = StrToInt(fFields[static_cast<size_t>(fieldindex1)]);
    z2 = StrToInt(fFields[static_cast<size_t>(fieldindex2)]);
    if (z1 < -9 || z1 > 9 || z2 < -9 || z2 > 9) throw EOutOfRange("Z-levels of out range (-9..9)");
}

}  // namespace tarnex
