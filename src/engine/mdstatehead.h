// The head of a state (restart) block: magic "TAVIRRST", the machine stamp
// (a double 2.0 in the writer's byte order), the atom count (int32), the
// current step and the start step (doubles).  The query of a state file's
// step reads only this far, whatever the number of atoms in the file.
#ifndef TAVIR_MDSTATEHEAD_H
#define TAVIR_MDSTATEHEAD_H

#include <cstdio>
#include <vector>

struct tmdstatehead_ {
    bool swap = false;       // the file was written in the other byte order
    int natoms = 0;          // atom count of the file
    double curstep = 0.0;    // the step the run continues with
    double stepstart = 0.0;  // start step of the run
};

// Reads the head from the file's position; false, with the message of the
// first field that is missing or wrong (also a negative atom count or a
// step that is not a finite number).
bool ReadStateHead(FILE* fp, tmdstatehead_* head);

// Writes a file's magic (8 characters) and the machine stamp; false, with
// the message of the field that failed.
bool WriteFileMagicAndStamp(FILE* fp, const char magic[8]);

// Whether the file holds one whole state block and nothing after it: 1
// when every block the head and its flags and counts announce is there, to
// the last byte (the counts as the state reader checks them), 2 when they
// are and more bytes follow (their count in *trailing when given), 0 when
// the file ends inside them.  A reaction-coordinate record carries no mark
// of its kind: `steered` gives the kind of each (a steered one has a
// steering part first), as the engine the state is loaded into has them;
// without it, or with another count, records are tried as either kind and
// a file that is whole so gives -1 (it cannot be told), one that is longer
// however the records are read -2.  Reads only, prints nothing.
int StateFileWholeness(const char* path, const std::vector<bool>* steered, long long* trailing = nullptr);

// The same for a state block that begins at the stream's position (a
// state file's start, or the closing block of a setup file); the stream is
// left at that position.  A stream that is not a regular file gives 0.
int StateBlockWholeness(FILE* fp, const std::vector<bool>* steered, long long* trailing = nullptr);

class CmdCore;
class CmdString;
// Refuses a state block (from the stream's position) that is whole and
// followed by more bytes: logs "** <kind> file <name> is longer than a
// whole <kind> ..." and returns true (the caller fails, nothing loaded).
// The kinds of the reaction-coordinate records are those of core's.  The
// stream stays at the block's start.
bool TellTrailingBytes(FILE* fp, const CmdCore* core, const char* kind, const char* name);

// The reaction-coordinate records of the state block at the stream's
// position do not end the block when read as the kinds of core's
// coordinates, while read as some other kinds they do: the state is
// another engine's.  False when it cannot be told (the stream is no regular
// file, the counts differ, or the block is damaged otherwise).  The stream
// stays at the block's start.
bool StateRecordsOfOtherKinds(FILE* fp, const CmdCore* core);

// A restart write puts the new state under name.tmp, then renames the old
// file to name.prev and name.tmp to name: a run stopped between the two
// renames leaves no name but a whole name.tmp.  When the state file `name`
// is missing and name.tmp is there, logs whether name.tmp is whole (to be
// renamed to name), holds only part of a state, is longer than a whole
// one, or cannot be checked without the engine it belongs to (core: the
// engine the state is for, null when there is none yet), and returns true:
// the caller fails.  Without name.tmp, a whole name.prev (the restart write
// before) is named likewise.  False when there is nothing to say.
bool TellRestartTmp(const CmdString& name, const CmdCore* core);

#endif
