// The library's binary streams: an abstract base with typed little-endian
// reads and writes, a stream over a POSIX file descriptor, a file stream, a
// growable memory stream, a forwarding decorator and a write-back buffered
// decorator with one 1 MiB window. Every binary file of the library goes
// through these, usually as a TVeskBufferedStream over a TVeskFileStream.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace tarnex {

// Seek origins.
inline constexpr int soBeginning = 0;
inline constexpr int soCurrent = 1;
inline constexpr int soEnd = 2;

// File stream modes. The create mode's low byte carries the share mode.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TVeskStream {
public:
    TVeskStream() = default;
    TVeskStream(const TVeskStream&) = delete;
    TVeskStream& operator=(const TVeskStream&) = delete;
    virtual ~TVeskStream() = default;

    // Size through Seek; the position is left where it was.
    virtual int64_t GetSize();
    virtual void SetSize(int64_t NewSize) = 0;
    // Origin soBeginning, soCurrent or soEnd; returns the new position, -1 on failure.
    virtual int64_t Seek(int64_t Offset, int Origin) = 0;
    // Return the number of bytes moved, 0 at the end or on failure.
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    // Up to Count bytes at Position, leaving the position and every other
    // state of the stream as it was: several threads may read one stream so
    // at once, as long as nothing writes, moves or refills it meanwhile.
    // Returns the bytes read, 0 at the end, or -errno when the system failed.
    virtual int32_t ReadAt(int64_t Position, void* Buffer, int32_t Count) const = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
    int32_t BufferSize() const { return FBufferSize; }

    // Move exactly Count bytes or raise EReadError "Stream read error" /
    // EWriteError "Stream write error"; bytes already moved stay moved. When
    // the system refused the transfer the message goes on with the file and
    // the system's reason: "Stream write error in file "<absolute name>".
    // No space left on device" ("Stream write error. <reason>" for a stream
    // without a file name).
    void ReadBuffer(void* Buffer, int32_t Count);
    void WriteBuffer(const void* Buffer, int32_t Count);
    // Exactly Count bytes at Position through ReadAt, or EReadError as ReadBuffer.
    void ReadBufferAt(int64_t Position, void* Buffer, int32_t Count) const;

    // The system's error number of the last Read or Write that failed, 0
    // when the last one did not fail or the stream has none.
    virtual int LastError() const { return 0; }
    // The file the stream reads and writes; "" when it has no name.
    virtual std::string StreamFileName() const { return {}; }

    // Typed values, little-endian. The count is not checked: a read past the
    // end gives a value whose missing bytes are zero, a failed write is lost.
    // Callers that must detect truncation compare sizes first or use ReadBuffer.
    void WriteByte(uint8_t AValue) { WriteValue(AValue); }
    void WriteUInt16(uint16_t AValue) { WriteValue(AValue); }
    void WriteInt16(int16_t AValue) { WriteValue(AValue); }
    void WriteUInt32(uint32_t AValue) { WriteValue(AValue); }
    void WriteInt32(int32_t AValue) { WriteValue(AValue); }
    void WriteInt64(int64_t AValue) { WriteValue(AValue); }
    void WriteDouble(double AValue) { WriteValue(AValue); }
    void WriteSingle(float AValue) { WriteValue(AValue); }

    uint8_t ReadByte() { return ReadValue<uint8_t>(); }
    uint16_t ReadUInt16() { return ReadValue<uint16_t>(); }
    int16_t ReadInt16() { return ReadValue<int16_t>(); }
    uint32_t ReadUInt32() { return ReadValue<uint32_t>(); }
    int32_t ReadInt32() { return ReadValue<int32_t>(); }
    int64_t ReadInt64() { return ReadValue<int64_t>(); }
    double ReadDouble() { return ReadValue<double>(); }
    float ReadSingle() { return ReadValue<float>(); }

    // Exactly ASize bytes (a short read raises "Stream read error"), as they
    // are; zero bytes stay in the result. ASize <= 0 gives "".
    std::string ReadRawString(int32_t ASize);
    // Exactly ASize bytes, decoded from the library's ANSI code page to UTF-8;
    // zero bytes stay characters of the result.
    std::string ReadString(int32_t ASize);

protected:
    // The window of a buffering descendant. It lives here so that the typed
    // reads and writes, which run once per value in every file reader and
    // writer, copy within it inline instead of calling Read or Write.
    // Data is null for streams without a window.
    struct TWindow {
        uint8_t* Data = nullptr;
        int64_t Start = 0;           // stream position of the window's first byte
        int64_t Position = 0;        // the logical position
        int32_t CurrentSize = 0;     // valid bytes in the window
        int32_t MaxModifiedPos = 0;  // bytes 0 .. MaxModifiedPos-1 are written back
        int32_t Capacity = 0;        // bytes allocated at Data, at most the buffer size
    };

    int32_t FBufferSize = 0;
    TWindow FWin;

private:
    template <typename T>
    static T FromLittleEndian(T v) {
        if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
            uint8_t b[sizeof(T)];
            std::memcpy(b, &v, sizeof(T));
            for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
            std::memcpy(&v, b, sizeof(T));
        }
        return v;
    }

    template <typename T>
    T ReadValue() {
        T v;
        if (FWin.Data) {
            const int64_t off = FWin.Position - FWin.Start;
            if (off >= 0 && off <= FWin.CurrentSize - static_cast<int64_t>(sizeof(T))) {
                std::memcpy(&v, FWin.Data + off, sizeof(T));
                FWin.Position += sizeof(T);
                return FromLittleEndian(v);
            }
        }
        ReadValueSlow(&v, sizeof(T));
        return FromLittleEndian(v);
    }

    template <typename T>
    void WriteValue(T v) {
        v = FromLittleEndian(v);
        if (FWin.Data) {
            // Only where the write continues the valid part or overwrites it;
            // a write leaving a gap goes through Write, which clears the gap.
            const int64_t off = FWin.Position - FWin.Start;
            if (off >= 0 && off <= FWin.CurrentSize && off <= FWin.Capacity - static_cast<int64_t>(sizeof(T))) {
                std::memcpy(FWin.Data + off, &v, sizeof(T));
                const int32_t end = static_cast<int32_t>(off) + static_cast<int32_t>(sizeof(T));
                if (FWin.CurrentSize < end) FWin.CurrentSize = end;
                if (FWin.MaxModifiedPos < end) FWin.MaxModifiedPos = end;
                FWin.Position += sizeof(T);
                return;
            }
        }
        Write(&v, sizeof(T));
    }

    // One Read of Count bytes into Dest; what does not arrive is zero.
    void ReadValueSlow(void* Dest, int32_t Count);
    // AText, and where and why when the system gave a reason (Error, else
    // the last one).
    std::string FailureMessage(const char* AText) const { return FailureMessage(AText, LastError()); }
    std::string FailureMessage(const char* AText, int Error) const;
};

// A stream over a POSIX file descriptor it does not own.
class TVeskHandleStream : public TVeskStream {
public:
    explicit TVeskHandleStream(int AHandle) : FHandle(AHandle) {}

    int Handle() const { return FHandle; }

    // Seeks to NewSize and truncates or extends the file there; raises
    // EOSError with the system's message on failure.
    void SetSize(int64_t NewSize) override;
    int64_t Seek(int64_t Offset, int Origin) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // pread: the descriptor's offset stays.
    int32_t ReadAt(int64_t Position, void* Buffer, int32_t Count) const override;
    int LastError() const override { return FLastError; }

protected:
    int FHandle;

private:
    int FLastError = 0;
};

// A file opened or created by name; closes its descriptor when destroyed.
// Mode fmCreate (0xFF00 and above) creates or empties the file; any other
// Mode opens it with the access in the low two bits (0 read, 1 write,
// 2 read and write). The share bits (0x10..0x40, and the low byte of a create
// mode) have no POSIX counterpart and are ignored. Rights are the permission
// bits of a created file; 0 means 0666 (less the umask).
class TVeskFileStream : public TVeskHandleStream {
public:
    TVeskFileStream(const std::string& AFileName, uint16_t Mode, uint32_t Rights = 0);
    ~TVeskFileStream() override;

    const std::string& FileName() const { return FFileName; }
    std::string StreamFileName() const override { return FFileName; }

private:
    std::string FFileName;
};

// A growable block of memory; the capacity grows in steps of 8192 bytes.
class TVeskMemoryStream : public TVeskStream {
public:
    TVeskMemoryStream() = default;
    ~TVeskMemoryStream() override;

    uint8_t* Memory() const { return FMemory.get(); }
    int64_t Capacity() const { return FCapacity; }

    void SetSize(int64_t NewSize) override;
    int64_t Seek(int64_t Offset, int Origin) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int32_t ReadAt(int64_t Position, void* Buffer, int32_t Count) const override;

    void Clear();
    void LoadFromStream(TVeskStream& Stream);
    void LoadFromFile(const std::string& FileName);
    void SaveToStream(TVeskStream& Stream);
    void SaveToFile(const std::string& FileName);

protected:
    // Resizes the block for NewCapacity (rounded up to 8192 unless it equals
    // the size) and returns it; raises EStreamError when memory runs out.
    virtual uint8_t* Realloc(int64_t& NewCapacity);

private:
    void SetCapacity(int64_t NewCapacity);

    struct TFree {
        void operator()(uint8_t* p) const noexcept;
    };
    std::unique_ptr<uint8_t, TFree> FMemory;  // from malloc/realloc, so it can grow in place
    int64_t FCapacity = 0;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

// Forwards to an inner stream, which it either owns (built from a
// unique_ptr) or borrows (built from a reference; the inner stream must then
// outlive the decorator). A decorator without an inner stream reads and
// writes nothing and seeks to -1.
class TVeskStreamDecorator : public TVeskStream {
public:
    explicit TVeskStreamDecorator(std::unique_ptr<TVeskStream> AStream);
    explicit TVeskStreamDecorator(TVeskStream& AStream);

    TVeskStream* Stream() const { return FStream; }
    bool OwnsStream() const { return FOwnedStream != nullptr; }

    void SetSize(int64_t NewSize) override;
    int64_t Seek(int64_t Offset, int Origin) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int32_t ReadAt(int64_t Position, void* Buffer, int32_t Count) const override;
    // Those of the inner stream.
    int LastError() const override { return FStream ? FStream->LastError() : 0; }
    std::string StreamFileName() const override { return FStream ? FStream->StreamFileName() : std::string(); }

protected:
    TVeskStream* FStream;

private:
    std::unique_ptr<TVeskStream> FOwnedStream;
};

// One write-back window of 1 MiB over the inner stream. Reads come from the
// valid part of the window; a read outside it reloads the window there.
// Writes land anywhere within the window's 1 MiB span and reach the inner
// stream only when the position leaves the span, on Flush, or when the
// stream is destroyed. Call Flush explicitly: the destructor flushes too but
// cannot report a failure. The window's memory grows with what it holds (the
// rest of the file when read, the span written), so a small file does not
// cost a megabyte.
class TVeskBufferedStream : public TVeskStreamDecorator {
public:
    static constexpr int32_t DefaultBufferSize = 1048576;

    explicit TVeskBufferedStream(std::unique_ptr<TVeskStream> AStream);
    explicit TVeskBufferedStream(TVeskStream& AStream);
    ~TVeskBufferedStream() override;

    void SetSize(int64_t NewSize) override;
    // Moves only the logical position; -1 for a negative target or an unknown origin.
    int64_t Seek(int64_t Offset, int Origin) override;
    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    // What lies in the window's valid part comes from it (written bytes not
    // yet flushed too), the rest from the inner stream; the window is not
    // reloaded.
    int32_t ReadAt(int64_t Position, void* Buffer, int32_t Count) const override;

    // The inner stream's size or the end of the unflushed data, whichever is larger.
    virtual int64_t GetLogicalSize();
    // Writes back the modified part and reloads the window at the logical position.
    virtual bool FillBuffer();
    // Writes the modified part of the window to the inner stream.
    virtual void Flush();

private:
    void Init();
    // Makes the window's memory hold at least Need bytes (Need <= the
    // buffer size), keeping its valid bytes.
    void Reserve(int64_t Need);

    std::unique_ptr<uint8_t[]> FBuffer;
};

}  // namespace tarnex
