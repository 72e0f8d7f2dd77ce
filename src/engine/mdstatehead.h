// The head of a state (restart) block: magic "TAVIRRST", the machine stamp
// (a double 2.0 in the writer's byte order), the atom count (int32), the
// current step and the start step (doubles).  The query of a state file's
// step reads only this far, whatever the number of atoms in the file.
#ifndef TAVIR_MDSTATEHEAD_H
#define TAVIR_MDSTATEHEAD_H

#include <cstdio>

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

#endif
