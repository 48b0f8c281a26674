/*
 * Gives the process-wide output switches and the in-memory step count the same values as their
 * in-class initializers, so the two lists must change together.
 */
#include "libfluvix/output/output_control_info.h"

namespace Kwe::Fluvix::FluvixModel {

// The two variable-output tables are instance members, so this static method leaves them alone.
void OutputControlInfo::ResetDefaults() {
  ver7OutputFiles = false;
  res_output = stor_beg = stor_end = stor_trg = spills = evp_rate = evp_loss = seepage = unreg_in = ups_rel =
      pump_in = gwater = dws_rel = pump_out = head_avg = powr_avg = powr_pk = pwr_2nd = elev_end = true;
  hydra_Cap = true;
  dem_output = demand = surf_in = gw_in = dem_sht = true;
  acc_output = stgl = acrl = acc_flow = true;
  flo_output = flo_flow = loss = natflow = true;
  gw_output = gwinfiltration = fromgwtonode = true;
  special_rpts = false;
  partial_flows = false;
  hydroState = nonStorage_output = l_Max = l_Min = Flow_Thru = Rout_Ret = Inflow = true;
  ver8MSDBOutputFiles = DeleteTempVer8OutputFiles = true;
  noTimeStepsInMemory = 12;
}

}  // namespace Kwe::Fluvix::FluvixModel
