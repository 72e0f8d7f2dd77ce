// Quantities of the current coordinates, published as script variables, and
// the electrostatic potential map.
//
//   calc | calcrc <kind> [group1=<sel>] ... [origin=(x,y,z)] [linevec=(x,y,z)]
//        [method=residue]
//        value (angles in degrees); position: xce yce zce; priaxis: xax yax zax
//   calc volt|voltage [start=(x,y,z) end=(x,y,z) stride=(dx,dy,dz)]
//        [inxyzfile=<points file>] [output=<file>]
//        one line "x y z potential(V)" per point
#include <vector>

#include "base/mdconstants.h"
#include "base/mdsysutility.h"
#include "commands/cmd_common.h"
#include "commands/cmd_engine_hooks.h"
#include "commands/cmd_trj_common.h"
#include "engine/mdprobes.h"
#include "interp/mdcmd.h"
#include "interp/mdcmdkeys.h"
#include "molsys/mdpsf.h"
#include "script/mdstringvarlist.h"
#include "trajectory/mdtrjquantity.h"

namespace {

struct tcalc_opts_ : tmdtrj_quantity_ {
    CmdXYZCoord start, end, stride;
    CmdString output, infile;
    double unused = -1.0;
};

std::vector<CmdKey<tcalc_opts_>> calcKeys()
{
    using o = tcalc_opts_;
    return CmdKeyRows<o>(
        {trjcmd::QuantityKeys<o>(false),
         {
             {"timestart|timeend|timestride", &o::unused, "", "read and ignored"},
             {"startpoint|start", &o::start, "", "(volt) first corner of the grid, A (x,y,z)"},
             {"endpoint|end", &o::end, "", "(volt) last corner of the grid, A (x,y,z)"},
             {"stride|step", &o::stride, "", "(volt) grid spacing per axis, A (x,y,z)"},
             {"out|outfile|output", &o::output, "", "(volt) the table of potentials"},
             {"inxyzfile|infile", &o::infile, "", "(volt) probe points from this file instead of the grid"},
         }});
}

const CmdKeyTable<tcalc_opts_> kCalcKeys("calc", calcKeys());

// The potential road: the engine's potential at the points of a grid or a
// points file, in volts.
bool calcVolt(const tcalc_opts_& o)
{
    if (!enginehook::HasAtoms()) {
        CsysUtility::logpfs("please build or load a MD system first\n");
        return false;
    }
    std::vector<double> xyz;
    if (!coreprobe::MapPoints(o.infile, o.start, o.end, o.stride, &xyz)) return false;
    const int n = (int)(xyz.size() / 3);
    std::vector<double> pot((size_t)n);
    if (!trjhook::VoltageAtPoints(n, xyz.data(), pot.data(), nullptr)) return false;
    return cmdutil::OnFileWriter([&]() { return coreprobe::WriteVoltageTable(o.output, xyz, pot); });
}

}  // namespace

bool CmdCmd::cmd_calc()
{
    tcalc_opts_ o;
    kCalcKeys.Read(this, &o, cmdutil::LeadingWord(this, &o.kind));
    trjcmd::CheckKind("calc", o.kind, true);
    if (!cmdutil::HaveSystem(g_psf)) return false;
    enginehook::WarnIfStale(g_psf);
    CsysUtility::logpf("calc %s:\n", o.kind.c_str());
    const int kind = CmdTrjQuantity::KindOf(o.kind, true);
    if (kind == CmdTrjQuantity::KIND_VOLT) return calcVolt(o);
    if (kind < 0) return false;  // CheckKind took only the words of a kind
    // zrgy and rgy take the engine's arrays when an engine of the system's
    // size exists, else the system's own
    trjcmd::Target current;
    if (!current.Make(g_psf)) return false;
    CmdReactCoord rc;
    std::vector<CmdReactCoord> perResidue;
    if (!CmdTrjQuantity::Declare(g_psf, o, kind, true, current.t, &rc, &perResidue)) return false;
    if (kind == CmdReactCoord::RC_PAXIS && !perResidue.empty()) return true;
    if (rc.m_itype == CmdReactCoord::RC_POS) {
        double mass = 0.0;
        const CmdXYZCoord c = rc.m_groups[0].GetMassCenterPSF(g_psf, &mass);
        g_varl.Add(CmdString("xce"), c.x, 0);
        g_varl.Add(CmdString("yce"), c.y, 0);
        g_varl.Add(CmdString("zce"), c.z, 0);
    } else if (rc.m_itype != CmdReactCoord::RC_PAXIS && rc.m_itype != CmdReactCoord::RC_UNK) {
        const bool angle = rc.m_itype == CmdReactCoord::RC_ANGLE || rc.m_itype == CmdReactCoord::RC_DIHE;
        g_varl.Add(CmdString("value"), angle ? rc.m_value * mdconst::kDegPerRad : rc.m_value, 0);
    }
    if (rc.m_itype == CmdReactCoord::RC_UNK) return true;  // a per-residue axis over no residue
    CmdTrjQuantity::Report(g_psf, o, true, rc);
    if (rc.m_itype == CmdReactCoord::RC_PAXIS) {
        // the group made whole in the system's cell, as the coordinate reads it
        rc.CalcValue(g_psf);
        g_varl.Add(CmdString("xax"), rc.m_results[3], 0);
        g_varl.Add(CmdString("yax"), rc.m_results[4], 0);
        g_varl.Add(CmdString("zax"), rc.m_results[5], 0);
    }
    return true;
}
