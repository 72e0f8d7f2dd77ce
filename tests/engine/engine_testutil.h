// Helpers of the engine tests: a scratch directory, a capture of the log,
// whole-file reads and the process settings a test may change.
#ifndef TAVIR_TEST_ENGINE_TESTUTIL_H
#define TAVIR_TEST_ENGINE_TESTUTIL_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"
#include "engine/mdctrlpara.h"
#include "common/testutil.h"

namespace enginetest {

using tavirtest::GlobalsGuard;
using tavirtest::LogCapture;
using tavirtest::ScratchDir;

inline std::string ReadWhole(const std::string& path) { return tavirtest::readfile(path); }
inline bool WriteWhole(const std::string& path, const std::string& data) { return tavirtest::writefile(path, data); }


}  // namespace enginetest

#endif
