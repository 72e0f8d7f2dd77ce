// Run-control parameters and their defaults.
#include "engine/mdctrlpara.h"

CmdCtrlPara g_mdcp;

CmdCtrlPara::CmdCtrlPara()
    : btablook(true), bnbopt(true), nnbopt(5), itabnppan(100), bdomaindecompose(true),
      bfftdecompose(false), brestart(false), nstep(1000000.0), timestep(0.002),
      bstoprequest(false), bmdrunning(false)
{
}

CmdCtrlPara::~CmdCtrlPara() {}
