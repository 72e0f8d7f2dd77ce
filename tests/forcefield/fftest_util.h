// Helpers of the force-field tests: a scratch directory, a capture of the
// log, small text files and the paths of the fixtures and the shared data.
#ifndef TAVIR_TEST_FFTEST_UTIL_H
#define TAVIR_TEST_FFTEST_UTIL_H

#include <sys/stat.h>
#include "common/testutil.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace fftest {

using tavirtest::ScratchDir;
using tavirtest::LogCapture;
using tavirtest::readfile;
using tavirtest::writefile;

// tests/forcefield/data: the hand-written CHARMM-format fixtures.
inline std::string fixture(const std::string& name)
{
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    return here + "/data/" + name;
}

inline std::string testsdir()
{
    std::string here = __FILE__;
    here = here.substr(0, here.find_last_of('/'));
    return here.substr(0, here.find_last_of('/'));
}






}  // namespace fftest

#endif
