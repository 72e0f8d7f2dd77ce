// Numbers in the program's text files: one form for every reader (the
// topologies, coordinate files, parameter and topology files, the records of
// restraints and coordinates, the steering reports).  A field, blanks around
// it aside, is wholly a decimal number: digits after an optional sign, and
// for a real an optional point and exponent ("12", "-0.47", ".5", "1.0E-02").
// Anything else is refused, never read in part: "1.5abc", "1.2.3", "0  -7.75"
// (a blank inside), hexadecimal numbers ("0x10"), "inf", "nan", and a value
// that does not fit its type or is not finite.
#ifndef TAVIR_MDNUMTEXT_H
#define TAVIR_MDNUMTEXT_H

#include <string>

// what a field held
enum tnumread_ { NUM_OK, NUM_EMPTY, NUM_BAD };

// A field (blanks around the number allowed): NUM_OK with *v set, NUM_EMPTY
// for a field of blanks or nothing, NUM_BAD (v untouched) for anything else.
tnumread_ ReadIntField(const std::string& s, int* v);
tnumread_ ReadLongField(const std::string& s, long* v);
tnumread_ ReadRealField(const std::string& s, double* v);

// a field of blanks (C white space) or nothing
bool IsBlankField(const std::string& s);

// A whole word as a number (NUM_OK of the reads above).
inline bool IntWord(const char* w, int* v) { return w && ReadIntField(w, v) == NUM_OK; }
inline bool RealWord(const char* w, double* v) { return w && ReadRealField(w, v) == NUM_OK; }

#endif
