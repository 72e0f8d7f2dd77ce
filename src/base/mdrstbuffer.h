// Binary restart files of the path-sampling components, made whole in memory.
//
// A writer appends every field to a CmdRstBuffer and hands the bytes to
// SaveWhole, which writes them to a temporary file beside the target, checks
// every write and the close, and renames the temporary over the target only
// then: a failed or interrupted save never leaves a half file in place of the
// old one.  A reader loads the whole file (LoadWhole) and takes its fields
// through a CmdRstCursor that refuses to read past the end and reverses the
// byte order of every multi-byte field of a file from the other byte order.
#ifndef TAVIR_MDRSTBUFFER_H
#define TAVIR_MDRSTBUFFER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CmdRstBuffer {
public:
    CmdRstBuffer();
    virtual ~CmdRstBuffer();

    void Bytes(const void* p, size_t n);
    void Flag(bool b);                     // one byte, 0 or 1
    void Int32(int32_t v);                 // native byte order
    void Doubles(const double* v, size_t n);
    void Doubles(const std::vector<double>& v) { Doubles(v.data(), v.size()); }
    const std::vector<unsigned char>& Data() const { return m_data; }

private:
    std::vector<unsigned char> m_data;
};

class CmdRstCursor {
public:
    explicit CmdRstCursor(const std::vector<unsigned char>& data);
    virtual ~CmdRstCursor();

    // Each read fails (false, target untouched) when the file ends early.
    bool Bytes(void* p, size_t n);
    bool Flag(bool* b);
    bool Int32(int32_t* v);
    bool Doubles(double* v, size_t n);
    bool Doubles(std::vector<double>* v, size_t n);  // resizes v to n first
    // Reads the int32 machine stamp 2: false unless it reads 2 in one byte
    // order or the other; from then on every field is swapped when needed.
    bool Stamp(int32_t* raw);
    bool IsSwapped() const { return m_swap; }
    size_t Remaining() const { return m_data.size() - m_pos; }

private:
    const std::vector<unsigned char>& m_data;
    size_t m_pos;
    bool m_swap;
};

// Writes data to name through a temporary file in the same folder and renames
// it over name; with backup an existing file is first moved aside the way the
// program's file opening does.  False (the target untouched, the temporary
// removed) when anything fails; the file services report their own failures.
bool SaveWhole(const std::string& name, const std::vector<unsigned char>& data, bool backup);

// Reads a whole file; false, with the open service's message, when it does not
// open, and false without one when it cannot be read to its end.
bool LoadWhole(const std::string& name, std::vector<unsigned char>* data);

// Copies name to name followed by "__#" and step, replacing an older copy;
// in-process, without a shell, so any character in the name is harmless.
bool KeepStepCopy(const std::string& name, int step);

#endif
