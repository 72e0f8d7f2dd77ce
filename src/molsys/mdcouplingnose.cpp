// CmdCouplingNose: a Nose-Hoover thermostat group with its defaults.
#include "molsys/mdcouplingnose.h"

CmdCouplingNose::CmdCouplingNose() : m_state{0.0, 0.0, 0.0, 0.0}, m_qmass(1000.0), m_tref(300.0) {}

CmdCouplingNose::~CmdCouplingNose() { m_group.clear(); }
