#pragma once
// Output switches, one set per model (Model::controlinfo): the host or the model file sets them
// before a run and the engine only reads them, so models run side by side keep their own.

#include <cstdint>
#include <string>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

class OutputControlInfo {
 public:
  // Puts every switch back to its default (the variable-output tables stay).
  void ResetDefaults();

  bool ver7OutputFiles = false;
  bool res_output = true;
  bool stor_beg = true, stor_end = true, stor_trg = true, spills = true, evp_rate = true,
                     evp_loss = true, seepage = true, unreg_in = true, ups_rel = true, pump_in = true,
                     gwater = true, dws_rel = true, pump_out = true, head_avg = true, powr_avg = true,
                     powr_pk = true, pwr_2nd = true, elev_end = true;
  bool hydra_Cap = true;
  bool dem_output = true;
  bool demand = true, surf_in = true, gw_in = true, dem_sht = true;
  bool acc_output = true;
  bool stgl = true, acrl = true, acc_flow = true;
  bool flo_output = true;
  bool flo_flow = true, loss = true, natflow = true;
  bool gw_output = true;
  bool gwinfiltration = true, fromgwtonode = true;
  bool special_rpts = false;
  bool partial_flows = false;
  bool hydroState = true, nonStorage_output = true, l_Max = true, l_Min = true, Flow_Thru = true,
                     Rout_Ret = true, Inflow = true;
  bool ver8MSDBOutputFiles = true, DeleteTempVer8OutputFiles = true;
  std::int32_t noTimeStepsInMemory = 12;

  // Host-owned tables of extra output variables.
  std::vector<std::string> variableOutputNames;
  std::vector<std::int32_t> variableOutputTypes;
};

}  // namespace Kwe::Fluvix::FluvixModel
