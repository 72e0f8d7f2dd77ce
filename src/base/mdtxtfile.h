// CmdTxtFile: the line reader behind every text input of the program (input
// scripts, force-field files, PSF/CRD/PDB, own structure files, group files).
//
// A FIFO is read whole when it opens, into a private copy that the reader
// seeks as a file (CsysUtility::openbinfileforread).
//
// Accepts LF, CR and CRLF line ends, also mixed in one file; refuses a file
// whose first 100 lines are not ASCII or UTF-8 text (a binary file; a reader
// may take some lines out of the check, or give a rule by which every line
// is checked where it is read); allows lines of up to 200000 bytes.  Each read asks for about as many bytes as the previous
// line had and seeks back over what it took beyond the line end, so reading a
// file of similar lines costs one read and one short seek per line and
// allocates nothing.
//
// The reading protocol of every caller:
//     if (!f.Open(path)) give up;            // messages are printed
//     f.GetFirstLine(&line);
//     while (!f.eof()) { handle(line); f.GetNextLine(&line); }
//     if (f.Failed()) the file was unreadable (a line too long); give up
// Every line is handled once, including a last line without line end; empty
// lines arrive as empty strings.
#ifndef TAVIR_MDTXTFILE_H
#define TAVIR_MDTXTFILE_H

#include <cstddef>
#include <cstdio>

#include "base/mdstring.h"

class CmdTxtFile
{
public:
    // Longest line text, in bytes, without its line end.
    static const int MAXLINELEN = 200000;

    CmdTxtFile();
    virtual ~CmdTxtFile();

    // Opens and checks the file; true when it is ready at its first line.
    bool Open(const char* path);
    bool Open(const CmdString& path) { return Open(path.c_str()); }
    // The same, but the lines for which ownCheck is true are left out of
    // the text check of the head: a reader that skips them, or checks the
    // fields it reads itself, takes a stray byte in such a line (a Latin-1
    // name in a comment record) where the file is otherwise text.
    bool Open(const char* path, bool (*ownCheck)(const char* line));

    // How a reader of a text format takes its lines: `readPart` gives the
    // length of the leading part of a line that it reads (what follows, a
    // comment or a title, is not read and may hold any bytes); the read
    // part holds ASCII only, or also UTF-8 text when `utf8` is set; `unread`
    // names the places that may hold other bytes, for the message.
    struct treadrule_ {
        size_t (*readPart)(const char* line);
        bool utf8;
        const char* unread;
    };
    // The usual read part: the text before the first of the characters of
    // `comments` (they begin a comment), none of a title line (one whose
    // first character after blanks is one of `titles`).
    static size_t PartBefore(const char* line, const char* comments, const char* titles);
    // Opens the file for a reader that reads by the rule: every line is
    // checked as it is read, in place of the text check of the head.  A
    // byte outside the rule where a line is read ends the reading as a
    // failure (Failed()), with a "**" message that names the line.  The
    // rule must outlive the reading.
    bool Open(const char* path, const treadrule_& rule);
    // The path the file was opened with, for messages.
    const char* Path() const { return m_fname.c_str(); }

    // Rewinds and reads the first line; false only when it failed (too long).
    bool GetFirstLine(CmdString* line);
    // Reads the next line; true when the end of the file had not been reached
    // before the call and the line could be read.
    bool GetNextLine(CmdString* line);
    // Rewinds and reads lines 0..k; the result holds line k (from 0).
    bool GetLine(int k, CmdString* line);
    // Reads k lines, stopping early at the end of the file.
    void SkipLines(int k);

    bool eof() const { return m_beof; }
    bool Eof() const { return m_beof; }
    // True after a read that had to give up (a line longer than MAXLINELEN);
    // the end-of-file flag is then set too, so the reading loop stops.
    bool Failed() const { return m_bfailed; }
    // Number (from 1) of the line last read, for messages; at the end of
    // the file the number of lines the file holds.
    long LineNumber() const { return m_iline; }

    // Clears the end-of-file flag and rewinds.
    void SeektoStart();
    // 64-bit seeks; true when the seek FAILED.
    bool SeekFromStart(long long offset);
    bool SeekFromCurrent(long long offset);
    bool SeekFromEnd(long long offset);
    long long tell();
    // File length in bytes (files below 2 GB); the position is kept.
    int GetLength();
    void Close();

    // True when no byte of the NUL-terminated text has its top bit set.
    static bool IsAscii(const char* text);
    // True when the text is ASCII or well-formed UTF-8: force-field files
    // carry authors' names with accents in their comments, while a stray
    // high byte still marks a binary file.
    static bool IsTextUtf8(const char* text);

private:
    // Reads one line into dst (room for MAXLINELEN + 4 bytes); false when
    // the line is too long (message printed, flags set).
    bool ReadLine(char* dst);
    // The check of the read rule on the line just read; false, reported,
    // for a byte outside it.
    bool FollowsRule(const char* line);

    FILE* m_fp;
    char m_line[MAXLINELEN + 4];
    bool m_beof;
    int m_nchunk;          // bytes the next read asks for (the last line's length with its line end)
    bool m_bfailed;
    long m_iline;          // number of lines read since the start (for messages)
    CmdString m_fname;
    const treadrule_* m_rule;  // null: the text check of the head only

    CmdTxtFile(const CmdTxtFile&) = delete;
    CmdTxtFile& operator=(const CmdTxtFile&) = delete;
};

#endif
