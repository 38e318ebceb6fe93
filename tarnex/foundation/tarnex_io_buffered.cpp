// The forwarding decorator and the write-back buffered stream.
#include <algorithm>
#include <cstring>

#include "foundation/tarnex_io.h"

namespace tarnex {

// ------------------------------------------------------- TVeskStreamDecorator

TVeskStreamDecorator::TVeskStreamDecorator(std::unique_ptr<TVeskStream> AStream)
    : FStream(AStream.get()), FOwnedStream(std::move(AStream)) {}

TVeskStreamDecorator::TVeskStreamDecorator(TVeskStream& AStream) : FStream(&AStream) {}

void TVeskStreamDecorator::SetSize(int64_t NewSize) {
    if (FStream) FStream->SetSize(NewSize);
}

int64_t TVeskStreamDecorator::Seek(int64_t Offset, int Origin) { return FStream ? FStream->Seek(Offset, Origin) : -1; }

int32_t TVeskStreamDecorator::Read(void* Buffer, int32_t Count) { return FStream ? FStream->Read(Buffer, Count) : 0; }

int32_t TVeskStreamDecorator::ReadAt(int64_t Position, void* Buffer, int32_t Count) const {
    return FStream ? FStream->ReadAt(Position, Buffer, Count) : 0;
}

int32_t TVeskStreamDecorator::Write(const void* Buffer, int32_t Count) {
    return FStream ? FStream->Write(Buffer, Count) : 0;
}

// -------------------------------------------------------- TVeskBufferedStream
//
// The window state lives in the base's FWin: Start is the stream position of
// the window's first byte, CurrentSize the number of valid bytes, and
// MaxModifiedPos the end of the part that a flush writes back. Example: over
// an empty file, writing 10 bytes at 0 gives CurrentSize 10 and
// MaxModifiedPos 10; Flush writes those 10 bytes at Start 0 and sets
// MaxModifiedPos to 0, the window staying valid for reads.

TVeskBufferedStream::TVeskBufferedStream(std::unique_ptr<TVeskStream> AStream)
    : TVeskStreamDecorator(std::move(AStream)) {
    Init();
}

TVeskBufferedStream::TVeskBufferedStream(TVeskStream& AStream) : TVeskStreamDecorator(AStream) { Init(); }

void TVeskBufferedStream::Init() {
    FWin.Position = FStream ? std::max<int64_t>(FStream->Position(), 0) : 0;
    FBufferSize = DefaultBufferSize;
    FillBuffer();
}

TVeskBufferedStream::~TVeskBufferedStream() {
    // Callers flush explicitly to see failures; here a failure cannot be reported.
    try {
        Flush();
    } catch (...) {
    }
}

bool TVeskBufferedStream::FillBuffer() {
    Flush();
    FWin.CurrentSize = 0;
    if (FStream) {
        // A window larger than what is left to read would only be allocated
        // (a megabyte per small file opened); it grows on later loads and writes.
        if (FWin.Capacity < FBufferSize) {
            const int64_t left = FStream->GetSize() - FWin.Position;
            Reserve(std::clamp<int64_t>(left, 0, FBufferSize));
        }
        FStream->Seek(FWin.Position, soBeginning);
        FWin.CurrentSize = std::max(FStream->Read(FWin.Data, FWin.Capacity), 0);
    } else {
        Reserve(0);
    }
    FWin.Start = FWin.Position;
    return FWin.CurrentSize > 0;
}

void TVeskBufferedStream::Reserve(int64_t Need) {
    if (FBuffer && Need <= FWin.Capacity) return;
    // Doubling keeps a file written from empty to a few copies in all; whole
    // pages, as the allocator hands them out anyway.
    constexpr int64_t Page = 4096;
    int64_t capacity = std::max({Need, 2 * static_cast<int64_t>(FWin.Capacity), Page});
    capacity = std::min<int64_t>((capacity + Page - 1) / Page * Page, FBufferSize);
    // Only bytes read or written into the window are ever used: no need to
    // clear the new memory.
    auto fresh = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    if (FWin.CurrentSize > 0) std::memcpy(fresh.get(), FWin.Data, static_cast<size_t>(FWin.CurrentSize));
    FBuffer = std::move(fresh);
    FWin.Data = FBuffer.get();
    FWin.Capacity = static_cast<int32_t>(capacity);
}

void TVeskBufferedStream::Flush() {
    if (!FStream || FWin.MaxModifiedPos <= 0) return;
    FStream->Seek(FWin.Start, soBeginning);
    FStream->WriteBuffer(FWin.Data, FWin.MaxModifiedPos);
    FWin.MaxModifiedPos = 0;
}

int32_t TVeskBufferedStream::Read(void* Buffer, int32_t Count) {
    auto* out = static_cast<uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        int64_t off = FWin.Position - FWin.Start;
        if (off < 0 || off >= FWin.CurrentSize) {
            if (!FillBuffer()) break;
            off = 0;
        }
        const int32_t n = std::min<int32_t>(Count - done, FWin.CurrentSize - static_cast<int32_t>(off));
        std::memcpy(out + done, FWin.Data + off, static_cast<size_t>(n));
        FWin.Position += n;
        done += n;
    }
    return done;
}

int32_t TVeskBufferedStream::ReadAt(int64_t Position, void* Buffer, int32_t Count) const {
    if (Count <= 0 || Position < 0) return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    const int64_t winEnd = FWin.Start + FWin.CurrentSize;
    int32_t done = 0;
    while (done < Count) {
        const int64_t at = Position + done;
        const int32_t want = Count - done;
        int32_t n;
        if (at >= FWin.Start && at < winEnd) {
            n = static_cast<int32_t>(std::min<int64_t>(want, winEnd - at));
            std::memcpy(out + done, FWin.Data + (at - FWin.Start), static_cast<size_t>(n));
        } else {
            // Bytes before the window come from the inner stream up to its start.
            const int32_t part = at < FWin.Start && FWin.CurrentSize > 0
                                     ? static_cast<int32_t>(std::min<int64_t>(want, FWin.Start - at))
                                     : want;
            n = FStream ? FStream->ReadAt(at, out + done, part) : 0;
            if (n < 0) return done > 0 ? done : n;
            // Unflushed bytes placed past the inner stream's end: a flush
            // fills the gap before them with zeros, and Read sees those.
            if (n < part && at < FWin.Start && FWin.MaxModifiedPos > 0) {
                std::memset(out + done + n, 0, static_cast<size_t>(part - n));
                n = part;
            }
            if (n == 0) break;
        }
        done += n;
    }
    return done;
}

int32_t TVeskBufferedStream::Write(const void* Buffer, int32_t Count) {
    if (Count <= 0) return 0;
    const auto* in = static_cast<const uint8_t*>(Buffer);
    int32_t done = 0;
    while (done < Count) {
        int64_t off = FWin.Position - FWin.Start;
        if (off < 0 || off >= FBufferSize) {
            FillBuffer();
            off = 0;
        }
        const int32_t at = static_cast<int32_t>(off);
        const int32_t n = std::min(Count - done, FBufferSize - at);
        Reserve(at + n);
        // Bytes between the valid part and a write placed beyond it are
        // written back with the window: make them zeros.
        if (at > FWin.CurrentSize) std::memset(FWin.Data + FWin.CurrentSize, 0, static_cast<size_t>(at - FWin.CurrentSize));
        std::memcpy(FWin.Data + at, in + done, static_cast<size_t>(n));
        const int32_t end = at + n;
        if (FWin.CurrentSize < end) FWin.CurrentSize = end;
        if (FWin.MaxModifiedPos < end) FWin.MaxModifiedPos = end;
        FWin.Position += n;
        done += n;
    }
    return Count;
}

int64_t TVeskBufferedStream::GetLogicalSize() {
    const int64_t inner = FStream ? FStream->GetSize() : 0;
    return std::max(inner, FWin.Start + FWin.MaxModifiedPos);
}

int64_t TVeskBufferedStream::Seek(int64_t Offset, int Origin) {
    int64_t base;
    switch (Origin) {
        case soBeginning: base = 0; break;
        case soCurrent: base = FWin.Position; break;
        case soEnd: base = GetLogicalSize(); break;
        default: return -1;
    }
    int64_t target;
    if (__builtin_add_overflow(base, Offset, &target) || target < 0) return -1;
    FWin.Position = target;
    return target;
}

void TVeskBufferedStream::SetSize(int64_t NewSize) {
    if (FStream) FStream->SetSize(NewSize);
    const int64_t keep = std::max<int64_t>(NewSize - FWin.Start, 0);
    if (FWin.MaxModifiedPos > keep) FWin.MaxModifiedPos = static_cast<int32_t>(keep);
    if (FWin.CurrentSize > keep) FWin.CurrentSize = static_cast<int32_t>(keep);
    if (FStream) FWin.Position = FStream->Position();
}

}  // namespace tarnex
