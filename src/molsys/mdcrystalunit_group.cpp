// One wrapping step of a topology atom group: the group moves by the image
// translation that brings the centre of its bounding box strictly nearest to
// the box centre. The commands that wrap a system repeat passes until no
// group moves.
#include <cmath>

#include "molsys/mdatomgroup.h"
#include "numeric/mdcrystalunit.h"

bool CmdCrystalUnit::Image2Cell(CmdPSF_AtomGroup* group, CmdPSF* psf) const {
  if (!group || !psf || !IsValid()) return false;
  const CmdXYZCoord c = group->GetCenter(psf);
  if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) {
    ReportNonFinite("centre of atom group", -1, c.x, c.y, c.z);
    return false;
  }
  const double d[3] = {c.x - m_center[0], c.y - m_center[1], c.z - m_center[2]};
  const int j = BestImageFor(d);
  if (j < 0) return false;
  group->Translate(psf, CmdXYZCoord(m_imgtrans[j][0], m_imgtrans[j][1], m_imgtrans[j][2]));
  return true;
}
