// CmdCoupling: the engine's coupling state: the thermostat variable of the
// Nose-Hoover thermostat (also the "T piston" of constant pressure) and the
// Langevin piston that moves the free parameters of the periodic cell.
//
// Units: masses of the thermostat in kcal/mol * (AKMA time)^2, temperatures
// in K, pressures in atm, time steps in AKMA units (m_timestep_cal) or ps
// (the arguments of Init), piston velocities as the parameter's change per
// step (A).  The thermostat velocity m_vT is in 1/(AKMA time).
//
// State record (inside the restart file, writer's byte order, 72 bytes):
//     f64 m_xT, f64 m_vT, f64 m_fT, 6 x f64 m_velP.
#ifndef TAVIR_MDCOUPLING_H
#define TAVIR_MDCOUPLING_H

#include <cstdio>

class CmdCrystalUnit;
class CmdRandomMach;

class CmdCoupling {
public:
    CmdCoupling();
    virtual ~CmdCoupling();

    // Thermostat mass and reference temperature; with a valid cell that has
    // free parameters also the piston: reference pressure pref (atm, on the
    // diagonal), collision frequency pgamma (1/ps), bath temperature tbath
    // (K), time step (ps), the six piston masses pmass (xx, yy, zz, xy, xz,
    // yz) reduced to the cell's free parameters, the random-force and
    // propagation factors; the piston comes to rest.  The thermostat state
    // (m_xT, m_vT, m_fT) is kept.
    void Init(double tbath, double timestep, CmdCrystalUnit* cell, const double* pmass, double pgamma,
              double pref, double tref, double tmass);
    // Thermostat and piston at rest; the old thermostat force forgotten.
    void Reset();
    void SetPMass(double x);
    void SetPMass(const double* p);  // xx, yy, zz, xy, xz, yz
    void SetPRef(double x);          // atm, on the diagonal
    // The piston was set up (Init) with other masses (amu), collision
    // frequency (1/ps) or reference pressure (atm) than these.
    bool PistonDiffers(const double* pmass, double pgamma, double pref) const;
    // One normal number from two uniform draws of rng on the given stream.
    static double DoLngRanForce(CmdRandomMach* rng, int stream);

    // The state record; false after the message of the first field that
    // could not be written or read.
    bool SaveState(FILE* fp) const;
    bool LoadState(FILE* fp, bool swap);
    void print() const;

    double m_timestep;       // shown by print only
    double m_timestep_cal;   // dt, AKMA time units
    double m_massT;          // thermostat mass Q
    double m_refT;           // reference temperature T0, K
    double m_xT;             // thermostat position
    double m_vT;             // thermostat velocity, 1/(AKMA time)
    double m_fT;             // thermostat force (Nose-Hoover: kcal/mol)
    double m_massP[9];       // piston mass tensor, row-major
    double m_gammaP;         // piston collision frequency, 1/ps
    double m_velP[6];        // piston velocity of each free cell parameter
    double m_massPmat[6];    // piston mass of each free cell parameter
    double m_refP[9];        // reference pressure tensor, atm
    double m_KBT;            // 0.001987191 * tbath, kcal/mol
    double m_scalfacprev[6]; // random-force factor of each free parameter
    double m_ScalFacDx;      // dt^2 / (1 + 0.5 gamma h)
    double m_ScalFacPreVP;   // (1 - 0.5 gamma h) / (1 + 0.5 gamma h)
    double m_scalfacV;       // 0.5
    bool m_bsurftensor;
    bool m_bconZ;
    double m_SurfTensor;
    int m_nIter;             // passes of the piston iteration
    bool m_bfTinit;          // the old thermostat force has been initialised
};

#endif
