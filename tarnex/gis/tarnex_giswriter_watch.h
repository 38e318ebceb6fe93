// Whether an output got a record, for a caller that hands only a file name
// to the code that writes it (a library product makes its writer itself).
//
// The writers create their files before the first record, so files on disk
// do not tell a run that ended before its first record from one that wrote
// some. While a TGISRecordWatch on a file name lives, the first record any
// writer of that FileName puts out marks it, on whichever thread; so does
// every value such a writer puts out that lost characters to its code page.
#pragma once

#include <atomic>
#include <string>

#include "gis/tarnex_gistextloss.h"

namespace tarnex {

class TGISRecordWatch {
public:
    // FileName: the writers' FileName, a path without extension.
    explicit TGISRecordWatch(std::string FileName);
    ~TGISRecordWatch();
    TGISRecordWatch(const TGISRecordWatch&) = delete;
    TGISRecordWatch& operator=(const TGISRecordWatch&) = delete;

    // True once a writer of the file name put a record out since the watch
    // began (also when that writer then dropped its files).
    bool RecordWritten() const { return fWritten.load(); }
    // The values the writers of the file name put out since the watch began
    // that lost characters, per field (TGISWriter::TextLoss of them all).
    TGISTextLoss TextLoss() const;

private:
    friend void NoteFirstGISRecord(const std::string& FileName);
    friend void NoteGISTextLoss(const std::string& FileName, const std::string& Field, const std::string& Original);
    const std::string fFileName;
    std::atomic<bool> fWritten{false};
    TGISTextLoss fTextLoss;  // under the watches' lock
};

// Called by a writer at its first record (TGISWriter::RecordWritten).
void NoteFirstGISRecord(const std::string& FileName);
// Called by a writer for each value that lost characters
// (TGISWriter::CheckTextFits).
void NoteGISTextLoss(const std::string& FileName, const std::string& Field, const std::string& Original);

}  // namespace tarnex
