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

// A failure line (or a line that goes with one) on the standard error
// stream, after what the standard output holds so far, so that the two stay
// in order when they go to one file.
void Complain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reverses the bytes of each of nwords consecutive 4-byte words at p.
void swap4_aligned(void* p, std::size_t nwords);

// Opens path and checks the 8-byte magic; says why on standard error when it
// is not a profile.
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

    // After the names: the rows begin here.  A regular file that its rows
    // do not fill whole was cut at its end, or had bytes inserted or lost:
    // when its last rows, read back from its end, go on with the steps of
    // its first rows, the rows lie off the layout from the place of the
    // damage on, and the row there is found before any row is printed.
    void StartRows();
    // Reads the next row of Terms() values into row (resized to fit), in this
    // machine's byte order. False at the end of the file, where a cut last row
    // counts as the end; ReadFailed() then tells an I/O error from the end.
    // A row out of the row layout gives false too, and TellBrokenRow says
    // so: its first column (the step or time) is no number or below 0, or
    // beyond 2147483647 (the most steps a run counts) times the smallest
    // step between the rows before it; in a regular file that its rows do
    // not fill whole, it runs back behind the row before it, or it is the
    // row where the layout found by StartRows breaks.
    bool ReadRow(std::vector<float>& row);
    bool ReadFailed() const { return m_ioerror; }
    // after ReadRow returned false: a "** " line on standard error naming
    // the row out of the layout, and true, when that was the reason
    bool TellBrokenRow(const char* path) const;
    // after ReadRow returned false: a "* " line on standard error naming
    // the row that ended the rows read, and true, when a row of zero bytes
    // or one whose step does not come after the step before it (other than
    // 0, where a stage after resetstartstep starts) ended them
    bool TellEndedRow(const char* path) const;
    // after ReadRow returned false at the end: a "* " line on standard
    // error saying where the rows end when the last one was cut short
    void TellCutRow(const char* path) const;

private:
    enum Break { NONE, NOT_A_STEP, RUNS_BACK, TOO_FAR, SHIFTED, ZERO_ROW, STEP_BACK };
    bool ReadInt(std::int32_t& v);
    std::size_t ReadBytes(void* buf, std::size_t n);
    // the first column of whole row k, read where the layout puts it
    // (regular files only); false when it cannot be read
    bool StepAt(long long k, double* step) const;
    void FindShift();

    std::FILE* m_fp = nullptr;
    bool m_swapped = false;
    bool m_ioerror = false;
    std::int32_t m_nterms = 0;
    long long m_size = -1;   // bytes in the file, -1 when not a regular file (pipe)
    long long m_pos = 0;     // bytes consumed so far
    long long m_rowstart = 0;  // offset of the first row
    long long m_rows = 0;      // rows read so far
    double m_laststep = 0.0;   // first column of the last row read
    double m_minspacing = 0.0; // smallest rise of the first column from row to row, 0 until one
    Break m_broken = NONE;     // why a row is out of the layout
    Break m_ended = NONE;      // why a row in the layout ended the rows read (ZERO_ROW, STEP_BACK)
    long long m_brokenrow = 0;
    double m_brokenstep = 0.0;
    long long m_shiftrow = -1;  // the row where the layout breaks (FindShift), -1: none found
    long long m_cutbytes = 0;   // bytes of a last row cut short
    std::vector<std::uint32_t> m_raw;
};

#endif
