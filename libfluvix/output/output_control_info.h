#pragma once
// Output switches. The switches are process-wide: every model of the process shares them; the
// host sets them before a run and the engine only reads them.

#include <cstdint>
#include <string>
#include <vector>

namespace Kwe::Fluvix::FluvixModel {

class OutputControlInfo {
 public:
  // Puts every switch back to its default.
  static void ResetDefaults();

  static inline bool ver7OutputFiles = false;
  static inline bool res_output = true;
  static inline bool stor_beg = true, stor_end = true, stor_trg = true, spills = true, evp_rate = true,
                     evp_loss = true, seepage = true, unreg_in = true, ups_rel = true, pump_in = true,
                     gwater = true, dws_rel = true, pump_out = true, head_avg = true, powr_avg = true,
                     powr_pk = true, pwr_2nd = true, elev_end = true;
  static inline bool hydra_Cap = true;
  static inline bool dem_output = true;
  static inline bool demand = true, surf_in = true, gw_in = true, dem_sht = true;
  static inline bool acc_output = true;
  static inline bool stgl = true, acrl = true, acc_flow = true;
  static inline bool flo_output = true;
  static inline bool flo_flow = true, loss = true, natflow = true;
  static inline bool gw_output = true;
  static inline bool gwinfiltration = true, fromgwtonode = true;
  static inline bool special_rpts = false;
  static inline bool partial_flows = false;
  static inline bool hydroState = true, nonStorage_output = true, l_Max = true, l_Min = true, Flow_Thru = true,
                     Rout_Ret = true, Inflow = true;
  static inline bool ver8MSDBOutputFiles = true, DeleteTempVer8OutputFiles = true;
  static inline std::int32_t noTimeStepsInMemory = 12;

  // Host-owned tables of extra output variables.
  std::vector<std::string> variableOutputNames;
  std::vector<std::int32_t> variableOutputTypes;
};

}  // namespace Kwe::Fluvix::FluvixModel
