// The memory stream.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "foundation/tarnex_exceptions.h"
#include "foundation/tarnex_io.h"

namespace tarnex {

namespace {

// Keeps a stream's bytes in one malloc block, with the size, the capacity and the position tracked
// apart. SetSize and Write grow the block through SetCapacity, which lets the virtual Realloc
// choose the final capacity and then records it. Bytes between size and capacity are stale or
// uninitialised, so whatever raises the size must fill them first. Loading and saving pass the
// block to another stream's exact-count transfers.
constexpr int64_t MemoryDelta = 8192;
constexpr int64_t MaxChunk = std::numeric_limits<int32_t>::max();

[[noreturn]] void OutOfMemory() { throw EStreamError("Out of memory while expanding memory stream"); }

}  // namespace

void TVeskMemoryStream::TFree::operator()(uint8_t* p) const noexcept { std::free(p); }

TVeskMemoryStream::~TVeskMemoryStream() { Clear(); }

uint8_t* TVeskMemoryStream::Realloc(int64_t& NewCapacity) {
    if (NewCapacity < 0) OutOfMemory();
    if (NewCapacity > 0 && NewCapacity != FSize) {
        if (NewCapacity > std::numeric_limits<int64_t>::max() - (MemoryDelta - 1)) OutOfMemory();
        // The mask works because MemoryDelta is a power of two: 100 becomes 8192 and 8193 becomes
        // 16384. The caller sees the rounded value through the reference.
        NewCapacity = (NewCapacity + (MemoryDelta - 1)) & ~(MemoryDelta - 1);
    }
    if (NewCapacity == FCapacity) return FMemory.get();
    if (NewCapacity == 0) {
        FMemory.reset();
        return nullptr;
    }
    if (static_cast<uint64_t>(NewCapacity) > std::numeric_limits<size_t>::max() / 2) OutOfMemory();
    void* p = std::realloc(FMemory.get(), static_cast<size_t>(NewCapacity));
    if (!p) OutOfMemory();  // the old block is still ours and still valid
    (void)FMemory.release();
    // realloc has already disposed of the old block, hence the release() before this; a plain
    // reset would free it a second time.
    FMemory.reset(static_cast<uint8_t*>(p));
    return FMemory.get();
}

void TVeskMemoryStream::SetCapacity(int64_t NewCapacity) {
    // FCapacity changes only after Realloc has returned, so an exception leaves it matching the
    // old block.
    Realloc(NewCapacity);
    FCapacity = NewCapacity;
}

void TVeskMemoryStream::SetSize(int64_t NewSize) {
    const int64_t oldPosition = FPosition;
    const int64_t oldSize = FSize;
    SetCapacity(NewSize);
    // Bytes that appear by growing read as zero.
    if (NewSize > oldSize) std::memset(FMemory.get() + oldSize, 0, static_cast<size_t>(NewSize - oldSize));
    FSize = NewSize;
    // FSize must already be the new size, since soEnd counts from it: position 80 becomes 50 after
    // SetSize(50).
    if (oldPosition > NewSize) Seek(0, soEnd);
}

int64_t TVeskMemoryStream::Seek(int64_t Offset, int Origin) {
    switch (Origin) {
        // The target is not range-checked: at a negative position Read and Write move nothing, and
        // past the end Read gives 0 while Write fills the gap.
        case soBeginning: FPosition = Offset; break;
        case soCurrent: FPosition += Offset; break;
        case soEnd: FPosition = FSize + Offset; break;
        default: break;
    }
    return FPosition;
}

int32_t TVeskMemoryStream::ReadAt(int64_t Position, void* Buffer, int32_t Count) const {
    if (Position < 0 || Count <= 0 || Position >= FSize) return 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, FSize - Position));
    std::memcpy(Buffer, FMemory.get() + Position, static_cast<size_t>(n));
    return n;
}

int32_t TVeskMemoryStream::Read(void* Buffer, int32_t Count) {
    if (FPosition < 0 || Count < 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min<int64_t>(Count, FSize - FPosition);
    std::memcpy(Buffer, FMemory.get() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return static_cast<int32_t>(n);
}

int32_t TVeskMemoryStream::Write(const void* Buffer, int32_t Count) {
    if (FPosition < 0 || Count < 0) return 0;
    if (FPosition > std::numeric_limits<int64_t>::max() - Count) OutOfMemory();
    const int64_t end = FPosition + Count;
    // Only position 0 with Count 0 gets here, when there may be no block to copy into.
    if (end <= 0) return 0;
    // With size 10, position 20 and Count 5, bytes 10 to 19 are cleared and the size becomes 25.
    if (end > FSize) {
        if (end > FCapacity) SetCapacity(end);
        // A write placed beyond the end leaves a gap of zeros, not stale bytes.
        if (FPosition > FSize) std::memset(FMemory.get() + FSize, 0, static_cast<size_t>(FPosition - FSize));
        FSize = end;
    }
    std::memcpy(FMemory.get() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

void TVeskMemoryStream::Clear() {
    FMemory.reset();
    // This must go with the block: Realloc returns the current pointer when the capacity matches,
    // which would then be null.
    FCapacity = 0;
    FSize = 0;
    FPosition = 0;
}

void TVeskMemoryStream::LoadFromStream(TVeskStream& Stream) {
    Stream.SetPosition(0);
    const int64_t count = Stream.GetSize();
    SetSize(count);
    for (int64_t done = 0; done < count;) {
        // ReadBuffer takes a 32-bit count, so 3 GiB goes as 2147483647 bytes and then 1073741825.
        const int64_t n = std::min(MaxChunk, count - done);
        Stream.ReadBuffer(FMemory.get() + done, static_cast<int32_t>(n));
        done += n;
    }
}

void TVeskMemoryStream::LoadFromFile(const std::string& FileName) {
    TVeskFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TVeskMemoryStream::SaveToStream(TVeskStream& Stream) {
    // Saves from the first byte whatever FPosition is, and writes at the target's current position
    // without rewinding it.
    for (int64_t done = 0; done < FSize;) {
        const int64_t n = std::min(MaxChunk, FSize - done);
        Stream.WriteBuffer(FMemory.get() + done, static_cast<int32_t>(n));
        done += n;
    }
}

void TVeskMemoryStream::SaveToFile(const std::string& FileName) {
    TVeskFileStream stream(FileName, fmCreate);
    SaveToStream(stream);
}

}  // namespace tarnex
