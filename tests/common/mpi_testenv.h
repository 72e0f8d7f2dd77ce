// Message passing around all tests of a program of the message-passing
// build, so that its test files need no main of their own: a file registers
//     const ::testing::Environment* const g_mpienv =
//         ::testing::AddGlobalTestEnvironment(new tavirtest::MpiEnvironment);
// once per program.
#ifndef TAVIR_TEST_MPI_TESTENV_H
#define TAVIR_TEST_MPI_TESTENV_H

#include <gtest/gtest.h>

#include "base/mdsysutility.h"
#include "base/mpiutility.h"

namespace tavirtest {

class MpiEnvironment : public ::testing::Environment {
public:
    // afterStart, when given, runs on every process once message passing is up
    explicit MpiEnvironment(void (*afterStart)() = nullptr) : m_afterStart(afterStart) {}
    void SetUp() override
    {
        CsysUtility::m_mainargv.verbose = -1;  // keep host and assignment lines out
        CmpiUtility::MpiInit(nullptr, nullptr);
        if (m_afterStart) m_afterStart();
    }
    void TearDown() override
    {
        CmpiUtility::ReleaseBuf();
        CmpiUtility::MpiFinalize();
    }

private:
    void (*m_afterStart)();
};

}  // namespace tavirtest

#endif
