// CmdCouplingNose: one independent Nose-Hoover thermostat group of the
// molecular system: the thermostat's mass and reference temperature, its
// state and the atoms it acts on.  The system keeps a list of them, copied
// by value; the engine saves and loads them with its setup and state files.
#ifndef TAVIR_MDCOUPLINGNOSE_H
#define TAVIR_MDCOUPLINGNOSE_H

#include <cstdio>

#include "molsys/mdatomgroup.h"

class CmdCouplingNose
{
public:
    CmdCouplingNose();
    virtual ~CmdCouplingNose();

    // Setup record of the system setup file, writer's byte order: f64 mass,
    // f64 reference temperature (K), then the atom group's own setup record.
    // label names the record in failure messages.  loadsetup checks the
    // group's atoms against natoms and installs nothing from a record that
    // fails (false after a message).
    bool savesetup(FILE* fp, const char* label) const;
    bool loadsetup(FILE* fp, const char* label, bool swap, int natoms);

    // s0, s2 and s3 to 0; s1 is kept.
    void Reset();
    // State record of the restart file: four doubles in the order s0, s3,
    // s2, s1, writer's byte order.  False after the message of the first
    // value that could not be written or read (a read installs nothing then).
    bool SaveState(FILE* fp) const;
    bool LoadState(FILE* fp, bool swap);

    double m_state[4];         // thermostat state s0 .. s3
    double m_qmass;            // mass of the virtual particle (default 1000)
    double m_tref;             // reference temperature, K
    CmdPSF_AtomGroup m_group;  // the atoms of the group
};

#endif
