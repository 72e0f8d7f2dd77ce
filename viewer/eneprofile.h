// Reading side of the binary energy-profile file (magic "TAVIRENE").
//
// Layout: 8-byte magic, int32 machine stamp 2, int32 term count N, N names
// (int32 length + text without terminator), then rows of N float32 to the end
// of the file. Everything after the magic is in the writer's byte order; a
// stamp that reads 2 only after reversing its bytes marks a file written on a
// machine of the other byte order, and then every 32-bit field is reversed.
#ifndef TERMPEEK_ENEPROFILE_H
#define TERMPEEK_ENEPROFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reverses the bytes of each of nwords consecutive 4-byte words at p.
void swap4_aligned(void* p, std::size_t nwords);

// Opens path and checks the 8-byte magic; prints why when it is not a profile.
// On success the returned file is positioned just after the magic.  A FIFO
// is read as a file: the wait for its writer says so on the standard error
// stream, and a SIGINT or SIGTERM ends it with a "** " line.
std::FILE* OpenEneProfileMagic(const char* path);

class EneProfileReader {
public:
    EneProfileReader() = default;
    ~EneProfileReader();
    EneProfileReader(const EneProfileReader&) = delete;
    EneProfileReader& operator=(const EneProfileReader&) = delete;

    // Opens the file and checks its magic (OpenEneProfileMagic); the file is
    // opened once, so that a FIFO is read whole by this one reader.
    bool OpenMagic(const char* path);
    // After OpenMagic: reads machine stamp and term count; prints a message
    // and returns false on any fault. A term count that the file cannot hold
    // (each name takes at least 4 bytes) is refused here, before anything is
    // sized by it.
    bool ReadHead(const char* path);

    int Terms() const { return m_nterms; }
    bool Swapped() const { return m_swapped; }

    // Reads the next column name whole (no message). False on a short read
    // or a length that is negative or runs past the end of the file.
    bool ReadName(std::string& name);

    // Reads the next row of Terms() values into row (resized to fit), in this
    // machine's byte order. False at the end of the file, where a cut last row
    // counts as the end; ReadFailed() then tells an I/O error from the end.
    bool ReadRow(std::vector<float>& row);
    bool ReadFailed() const { return m_ioerror; }

private:
    bool ReadInt(std::int32_t& v);
    std::size_t ReadBytes(void* buf, std::size_t n);

    std::FILE* m_fp = nullptr;
    bool m_swapped = false;
    bool m_ioerror = false;
    std::int32_t m_nterms = 0;
    long long m_size = -1;   // bytes in the file, -1 when not a regular file (pipe)
    long long m_pos = 0;     // bytes consumed so far
    std::vector<std::uint32_t> m_raw;
};

#endif
