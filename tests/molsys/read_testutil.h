// Helpers of the structure-reader tests: fixture paths, the small force
// field whose MASS numbers the PSF fixtures use, and text edits on fixtures.
#ifndef TAVIR_TEST_MOLSYS_READ_TESTUTIL_H
#define TAVIR_TEST_MOLSYS_READ_TESTUTIL_H

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "forcefield/dazuro.h"

namespace readtest {

// tests/molsys/data: the fixtures written for these tests.
inline std::string fixture(const std::string& name)
{
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    return here + "/data/" + name;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline bool fileExists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// The text with the first occurrence of `from` replaced by `to` (the text
// unchanged when `from` is absent, which the caller checks).
inline std::string replaceOnce(std::string s, const std::string& from, const std::string& to)
{
    const size_t p = s.find(from);
    if (p != std::string::npos) s.replace(p, from.size(), to);
    return s;
}

// Atom types of the PSF fixtures with the MASS numbers their type columns
// carry (numbers as in the CHARMM22 protein topology), plus water types.
inline void addType(CdaZuro* ff, const char* name, int massno, double mass)
{
    CdaZuro_AtomType t;
    t.m_name = name;
    t.m_mass = mass;
    t.m_charmmid = massno;
    ff->m_atomtypes.push_back(t);
}

inline void makeTestFF(CdaZuro* ff)
{
    addType(ff, "HT", 4, 1.008);
    addType(ff, "C", 20, 12.011);
    addType(ff, "CT1", 22, 12.011);
    addType(ff, "NH1", 54, 14.007);
    addType(ff, "OT", 58, 15.9994);
    addType(ff, "O", 70, 15.999);
}

}  // namespace readtest

#endif
