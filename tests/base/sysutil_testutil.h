// Helpers shared by the system-service tests: a scratch directory and a
// capture of the log stream.
#ifndef TAVIR_TEST_SYSUTIL_TESTUTIL_H
#define TAVIR_TEST_SYSUTIL_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include "common/testutil.h"

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace sysutiltest {

using tavirtest::ScratchDir;
using tavirtest::LogCapture;
using tavirtest::readfile;
using tavirtest::writefile;





} // namespace sysutiltest

#endif
