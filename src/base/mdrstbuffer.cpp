/*
 * Collects restart fields in one byte vector for writing and takes typed fields back out of such a
 * vector for reading. The fields carry no names or type marks, so a reader has to request them in
 * the order and with the sizes the writer used. The cursor refers to the caller's vector and moves
 * one position through it, so that vector must outlive the cursor and stay unchanged meanwhile.
 * Stamp sets the swap flag that later integer and double reads consult, so it has to come before
 * them.
 */
#include "base/mdrstbuffer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/mdsysutility.h"

// ------------------------------------------------------------- writing

CmdRstBuffer::CmdRstBuffer() {}

CmdRstBuffer::~CmdRstBuffer() {}

void CmdRstBuffer::Bytes(const void* p, size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    m_data.insert(m_data.end(), b, b + n);
}

void CmdRstBuffer::Flag(bool b)
{
    m_data.push_back(b ? 1 : 0);
}

void CmdRstBuffer::Int32(int32_t v)
{
    Bytes(&v, sizeof(v));
}

void CmdRstBuffer::Doubles(const double* v, size_t n)
{
    if (n > 0) Bytes(v, n * sizeof(double));
}

// ------------------------------------------------------------- reading

CmdRstCursor::CmdRstCursor(const std::vector<unsigned char>& data) : m_data(data), m_pos(0), m_swap(false) {}

CmdRstCursor::~CmdRstCursor() {}

bool CmdRstCursor::Bytes(void* p, size_t n)
{
    // The request is compared with what is left instead of adding n to the position, since a huge
    // n could wrap that sum.
    if (n > Remaining()) return false;
    if (n > 0) memcpy(p, m_data.data() + m_pos, n);
    m_pos += n;
    return true;
}

bool CmdRstCursor::Flag(bool* b)
{
    unsigned char c = 0;
    if (!Bytes(&c, 1)) return false;
    *b = c != 0;
    return true;
}

bool CmdRstCursor::Int32(int32_t* v)
{
    int32_t x = 0;
    if (!Bytes(&x, sizeof(x))) return false;
    if (m_swap) CsysUtility::swap4_aligned(&x, 1);
    *v = x;
    return true;
}

bool CmdRstCursor::Doubles(double* v, size_t n)
{
    // Dividing the remainder keeps n * 8 below from wrapping. With 20 bytes left, 20 / 8 is 2, so
    // a request for 3 doubles is refused.
    if (n > Remaining() / sizeof(double)) return false;
    if (!Bytes(v, n * sizeof(double))) return false;
    if (m_swap) CsysUtility::swap8_aligned(v, (long)n);
    return true;
}

bool CmdRstCursor::Doubles(std::vector<double>* v, size_t n)
{
    // the size is checked before the vector grows, so a damaged count
    // cannot ask for more memory than the file holds
    if (n > Remaining() / sizeof(double)) return false;
    v->resize(n);
    return Doubles(v->data(), n);
}

bool CmdRstCursor::Stamp(int32_t* raw)
{
    int32_t x = 0;
    if (!Bytes(&x, sizeof(x))) return false;
    *raw = x;
    if (x == 2) {
        m_swap = false;
        return true;
    }
    // A stamp of 2 from the other byte order arrives as 33554432 (0x02000000), and reversing its
    // bytes gives 2 again.
    int32_t y = x;
    CsysUtility::swap4_aligned(&y, 1);
    if (y == 2) {
        m_swap = true;
        return true;
    }
    return false;
}

// --------------------------------------------------------------- files

bool SaveWhole(const std::string& name, const std::vector<unsigned char>& data, bool backup)
{
    if (name.empty()) return false;
    CsysOutFile out;
    if (!out.Open(name.c_str(), backup, true)) return false;
    if (!data.empty() && fwrite(data.data(), 1, data.size(), out.fp()) != data.size()) out.fail();
    if (out.Commit()) return true;
    CsysUtility::errorp("** failed on writing file \"%s\"%s\n", name.c_str(),
                        CsysUtility::ErrorCause(out.error()).c_str());
    return false;
}

bool LoadWhole(const std::string& name, std::vector<unsigned char>* data)
{
    FILE* fp = CsysUtility::openbinfileforread(name.c_str());
    if (!fp) return false;
    data->clear();
    unsigned char buf[65536];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0) data->insert(data->end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error; ferror tells them apart.
    const bool ok = ferror(fp) == 0;
    fclose(fp);
    if (!ok) CsysUtility::errorp("* failed to read file \"%s\"\n", name.c_str());
    return ok;
}

bool KeepStepCopy(const std::string& name, int step)
{
    // Passing an error_code makes a failed copy come back as false instead of as an exception.
    std::error_code ec;
    const std::string copy = name + "__#" + std::to_string(step);
    std::filesystem::copy_file(name, copy, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}
