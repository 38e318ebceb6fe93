#include "gis/tarnex_giswriter_watch.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tarnex {

namespace {

// Few watches live at once (one per output being written), so a list will do.
std::mutex gWatchesLock;
std::vector<TGISRecordWatch*> gWatches;
// Lets a writer with no watch anywhere skip the lock.
std::atomic<int> gWatchCount{0};

}  // namespace

TGISRecordWatch::TGISRecordWatch(std::string FileName) : fFileName(std::move(FileName)) {
    const std::lock_guard<std::mutex> lock(gWatchesLock);
    gWatches.push_back(this);
    ++gWatchCount;
}

TGISRecordWatch::~TGISRecordWatch() {
    const std::lock_guard<std::mutex> lock(gWatchesLock);
    gWatches.erase(std::find(gWatches.begin(), gWatches.end(), this));
    --gWatchCount;
}

TGISTextLoss TGISRecordWatch::TextLoss() const {
    const std::lock_guard<std::mutex> lock(gWatchesLock);
    return fTextLoss;
}

void NoteGISTextLoss(const std::string& FileName, const std::string& Field, const std::string& Original) {
    if (gWatchCount.load() == 0) return;
    const std::lock_guard<std::mutex> lock(gWatchesLock);
    for (TGISRecordWatch* w : gWatches)
        if (w->fFileName == FileName) w->fTextLoss.Add(Field, Original);
}

void NoteFirstGISRecord(const std::string& FileName) {
    if (gWatchCount.load() == 0) return;
    const std::lock_guard<std::mutex> lock(gWatchesLock);
    for (TGISRecordWatch* w : gWatches)
        if (w->fFileName == FileName) w->fWritten = true;
}

}  // namespace tarnex
