// Line reader of text files: LF, CR and CRLF line ends, ASCII check of the
// head of the file, chunked reads sized by the previous line.
#include "base/mdtxtfile.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/mdsysutility.h"

namespace {
// Bytes asked for by the first read of a file and after its end.
const int kFirstChunk = 80;
// Smallest read; keeps runs of empty lines from costing a call per byte.
const int kMinChunk = 10;
// Lines of the head of a file that must be ASCII.
const int kCheckedLines = 100;
}

CmdTxtFile::CmdTxtFile()
    : m_fp(nullptr), m_beof(false), m_nchunk(kFirstChunk), m_bfailed(false), m_iline(0), m_rule(nullptr)
{
    m_line[0] = 0;
}

CmdTxtFile::~CmdTxtFile()
{
    Close();
}

bool CmdTxtFile::IsAscii(const char* text)
{
    if (!text) return true;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
        if (*p & 0x80) return false;
    return true;
}

namespace {
// Offset of the first byte of text[0, n) that is not ASCII (utf8 clear) or
// not part of well-formed UTF-8 (utf8 set); n when there is none.
size_t firstNonText(const char* text, size_t n, bool utf8)
{
    const unsigned char* p = (const unsigned char*)text;
    size_t k = 0;
    while (k < n) {
        const unsigned char c = p[k];
        if (c < 0x80) { ++k; continue; }
        if (!utf8) return k;
        int more;
        unsigned long cp;
        if (c >= 0xC2 && c <= 0xDF) { more = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { more = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { more = 3; cp = c & 0x07; }
        else return k;
        for (int j = 1; j <= more; ++j) {
            if (k + (size_t)j >= n || (p[k + (size_t)j] & 0xC0) != 0x80) return k;
            cp = (cp << 6) | (p[k + (size_t)j] & 0x3F);
        }
        // overlong forms, surrogates and values past the last code point
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return k;
        k += (size_t)more + 1;
    }
    return n;
}
}  // namespace

bool CmdTxtFile::IsTextUtf8(const char* text)
{
    if (!text) return true;
    const size_t n = std::strlen(text);
    return firstNonText(text, n, true) == n;
}

// One line into dst.  The bytes of the line are gathered at the start of dst;
// each read asks for m_nchunk bytes (bounded by the room left for a line of
// MAXLINELEN bytes and its first line-end byte).  After the line end the
// stream is moved back to the byte following it.
bool CmdTxtFile::ReadLine(char* dst)
{
    dst[0] = 0;
    if (!m_fp) {
        m_beof = true;
        return true;
    }
    long start = 0;   // bytes gathered for this line so far
    for (;;) {
        if (m_nchunk < kMinChunk) m_nchunk = kMinChunk;
        long want = m_nchunk;
        const long room = (long)MAXLINELEN + 1 - start;
        if (want > room) want = room;
        const long nread = (long)::fread(dst + start, 1, (size_t)want, m_fp);
        if (nread <= 0) {
            // end of the file: what was gathered is the last line; with
            // nothing gathered the file is at its end
            dst[start] = 0;
            if (start == 0) {
                m_beof = true;
                m_nchunk = kFirstChunk;
            } else {
                ++m_iline;
                if (m_rule && !FollowsRule(dst)) {
                    dst[0] = 0;
                    return false;
                }
            }
            return true;
        }
        const long stop = start + nread;
        for (long j = start; j < stop; ++j) {
            const char c = dst[j];
            if (c != '\n' && c != '\r') continue;
            long end = j + 1;        // offset, from the line start, of the byte after the line end
            long taken = stop;       // bytes taken from the stream for this line
            dst[j] = 0;
            if (c == '\r') {
                if (j + 1 < stop) {
                    if (dst[j + 1] == '\n') end = j + 2;
                } else {
                    // the CR closed the chunk: look at one more byte so that a
                    // CRLF split between two reads is one line end
                    const int next = fgetc(m_fp);
                    if (next != EOF) {
                        ++taken;
                        if (next == '\n') end = j + 2;
                    }
                }
            }
            if (taken > end) fseeko(m_fp, -(off_t)(taken - end), SEEK_CUR);
            m_nchunk = (int)end;
            ++m_iline;
            if (m_rule && !FollowsRule(dst)) {
                dst[0] = 0;
                return false;
            }
            return true;
        }
        start = stop;
        if (start > MAXLINELEN) {
            CsysUtility::logpfs("** line %ld of file \"%s\" is longer than %d characters, file not read\n",
                                m_iline + 1, m_fname.c_str(), (int)MAXLINELEN);
            dst[0] = 0;
            m_beof = true;
            m_bfailed = true;
            m_nchunk = kFirstChunk;
            return false;
        }
    }
}

size_t CmdTxtFile::PartBefore(const char* line, const char* comments, const char* titles)
{
    size_t k = 0;
    while (line[k] == ' ' || line[k] == '\t') ++k;
    if (line[k] && std::strchr(titles, line[k])) return 0;
    const size_t n = std::strlen(line);
    const size_t c = *comments ? std::strcspn(line, comments) : n;
    return c < n ? c : n;
}

bool CmdTxtFile::FollowsRule(const char* line)
{
    const size_t n = m_rule->readPart(line);
    const size_t at = firstNonText(line, n, m_rule->utf8);
    if (at == n) return true;
    CsysUtility::logpfs("** line %ld of file \"%s\" holds a byte %s (0x%02x at column %lu) where it is read: only "
                        "%s may hold such bytes\n",
                        m_iline, m_fname.c_str(),
                        m_rule->utf8 ? "that is neither ASCII nor UTF-8 text" : "outside ASCII",
                        (unsigned)(unsigned char)line[at], (unsigned long)at + 1, m_rule->unread);
    m_beof = true;
    m_bfailed = true;
    m_nchunk = kFirstChunk;
    return false;
}

bool CmdTxtFile::Open(const char* path) { return Open(path, nullptr); }

bool CmdTxtFile::Open(const char* path, const treadrule_& rule)
{
    m_rule = nullptr;
    if (!Open(path, [](const char*) { return true; })) return false;
    m_rule = &rule;
    return true;
}

bool CmdTxtFile::Open(const char* path, bool (*ownCheck)(const char* line))
{
    Close();
    m_rule = nullptr;
    if (!path) path = "";
    m_fname.Set(path);
    m_bfailed = false;
    m_iline = 0;
    m_fp = CsysUtility::openbinfileforread(path);
    if (!m_fp) {
        m_beof = true;
        CsysUtility::logpfs("Open file \"%s\" failed\n", path);
        return false;
    }
    m_beof = false;

    // the head of the file must be text (ASCII, or UTF-8 in comments)
    std::unique_ptr<char[]> buf(new (std::nothrow) char[MAXLINELEN + 4]);
    CsysUtility::AccertMemAlloc("str", buf.get());
    char* str = buf.get();
    bool ok = true;
    for (int i = 0; i < kCheckedLines && !m_beof; ++i) {
        if (!ReadLine(str)) {
            ok = false;
            break;
        }
        if (!IsTextUtf8(str) && !(ownCheck && ownCheck(str))) {
            CsysUtility::logpfs("file \"%s\" is not a ASCII text file or empty\n", path);
            m_beof = true;
            ok = false;
            break;
        }
    }
    if (!ok) return false;

    // the chunk length keeps what the check left: a good guess for line 1
    rewind(m_fp);
    m_beof = false;
    m_iline = 0;
    return true;
}

bool CmdTxtFile::GetFirstLine(CmdString* line)
{
    SeektoStart();
    const bool ok = ReadLine(m_line);
    if (line) line->Set(m_line);
    return ok;
}

bool CmdTxtFile::GetNextLine(CmdString* line)
{
    if (m_bfailed) {
        // the stream stands inside an over-long line: nothing sensible follows
        if (line) line->clear();
        return false;
    }
    const bool wasopen = !m_beof;
    const bool ok = ReadLine(m_line);
    if (line) line->Set(m_line);
    return wasopen && ok;
}

bool CmdTxtFile::GetLine(int k, CmdString* line)
{
    SeektoStart();
    m_line[0] = 0;
    for (int i = 0; i <= k; ++i)
        if (!ReadLine(m_line)) break;
    if (line) line->Set(m_line);
    return !m_beof;
}

void CmdTxtFile::SkipLines(int k)
{
    for (int i = 0; i < k && !m_beof; ++i)
        if (!ReadLine(m_line)) break;
}

void CmdTxtFile::SeektoStart()
{
    m_beof = false;
    m_bfailed = false;
    m_iline = 0;
    if (m_fp) rewind(m_fp);
}

bool CmdTxtFile::SeekFromStart(long long offset)
{
    return !m_fp || fseeko(m_fp, (off_t)offset, SEEK_SET) != 0;
}

bool CmdTxtFile::SeekFromCurrent(long long offset)
{
    return !m_fp || fseeko(m_fp, (off_t)offset, SEEK_CUR) != 0;
}

bool CmdTxtFile::SeekFromEnd(long long offset)
{
    return !m_fp || fseeko(m_fp, (off_t)offset, SEEK_END) != 0;
}

long long CmdTxtFile::tell()
{
    return m_fp ? (long long)ftello(m_fp) : -1;
}

int CmdTxtFile::GetLength()
{
    if (!m_fp) return 0;
    const off_t pos = ftello(m_fp);
    long long len = 0;
    if (fseeko(m_fp, 0, SEEK_END) == 0) len = (long long)ftello(m_fp);
    fseeko(m_fp, pos, SEEK_SET);
    return (int)len;
}

void CmdTxtFile::Close()
{
    if (m_fp) fclose(m_fp);
    m_fp = nullptr;
}
