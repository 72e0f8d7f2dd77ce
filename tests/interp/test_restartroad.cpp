// The last step of the restart road as a table of its rules.
#include <gtest/gtest.h>

#include "interp/mdcmd.h"
#include "script/mdstringvarlist.h"

// Each row feeds two option values, the current step and up to two script variables to
// CmdCmd::RestartLastStep, then checks its result, the last step and the reported source. The rows
// fix the precedence: -nstep, -nstepmore, variable nstep, variable nstepmore, then the setup file.
TEST(RestartRoad, LastStepRules)
{
    struct tcase_ {
        const char* what;
        // -1 stands for an option not given. More steps count from curstep: 5000 with 1000 more
        // ends at 5999, 300 with 500 more at 799, but 0 with 1000 more at 1000, without the minus
        // one.
        double nstep, nstepmore, curstep;
        const char* vnstep;      // null: no variable "nstep"
        const char* vnstepmore;  // null: no variable "nstepmore"
        bool applies;
        double last;
        const char* source;      // where the last step comes from
    } cases[] = {
        {"-nstepmore after a saved step", -1, 1000, 5000, nullptr, nullptr, true, 5999, "-nstepmore"},
        {"-nstepmore from step 0", -1, 1000, 0, nullptr, nullptr, true, 1000, "-nstepmore"},
        {"-nstep wins over everything", 20000, 1000, 5000, "7", "8", true, 20000, "-nstep"},
        {"word nstepmore=500", -1, -1, 300, nullptr, "500", true, 799, "the variable nstepmore"},
        {"word nstep=900", -1, -1, 300, "900", "500", true, 900, "the variable nstep"},
        {"variable nstep 0 keeps the field, nstepmore unread", -1, -1, 300, "0", "500", false, -7,
         "the setup file's nstep"},
        {"variable nstep not a number", -1, -1, 300, "many", nullptr, false, -7, "the setup file's nstep"},
        {"variable nstepmore no whole number", -1, -1, 300, nullptr, "2.5", false, -7, "the setup file's nstep"},
        {"variable nstepmore beyond the last step", -1, -1, 300, nullptr, "1e12", false, -7, "the setup file's nstep"},
        {"nothing given", -1, -1, 300, nullptr, nullptr, false, -7, "the setup file's nstep"},
    };
    for (const tcase_& c : cases) {
        CmdStringVarList vars;
        // A variable set to "0" differs from an absent one: it still keeps nstepmore from being
        // read.
        if (c.vnstep) vars.Add(CmdString("nstep"), CmdString(c.vnstep), 0);
        if (c.vnstepmore) vars.Add(CmdString("nstepmore"), CmdString(c.vnstepmore), 0);
        // No rule yields -7, so finding it afterwards proves a false result left the target alone.
        double last = -7;
        const char* source = nullptr;
        EXPECT_EQ(CmdCmd::RestartLastStep(c.nstep, c.nstepmore, c.curstep, vars, &last, &source), c.applies)
            << c.what;
        EXPECT_EQ(last, c.last) << c.what;
        // The source is checked on false results too, so it must be set even when no last step is.
        EXPECT_STREQ(source, c.source) << c.what;
    }
}
