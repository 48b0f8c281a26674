/*
 * Writes the run's results as six comma-separated text files, one output year at a time.
 * outputInit opens all six under names of their own and writes the headers; each write...2year
 * function then turns the year's buffers into rows, and outputFree closes the set. RowsOf, called
 * by each writer, also records how far the run has been written, and from that outputFree decides
 * whether the files get their final names or the partial suffix. All functions share the
 * TextOutputs of the current run context. The link and node buffers hold a single output year, so
 * a year has to be written before the next one overwrites them.
 */
#include "engine/output/text_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/context/run_context.h"
#include "engine/reservoirs/evaporation.h"
#include "graphassist/model_output_support.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/output/output_control_info.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {


constexpr int kFiles = 6;
// The enumerators index both kExtensions and TextOutputs::files, so their order must match the
// extensions. Otherwise a writer's rows would land in a file with another extension.
enum FileIndex { kOut, kAcc, kDem, kGw, kFlo, kRes };
constexpr std::array<const char*, kFiles> kExtensions{"OUT", "ACC", "DEM", "GW", "FLO", "RES"};
constexpr const char* kPartialSuffix = ".partial";

// Rows are formatted into the file's buffer, which goes to the file when it grows past this.
constexpr std::size_t kChunk = 1 << 16;

// One output file with its pending text. Once failed is set it stays set until the state is reset,
// and it keeps the whole set from being taken as complete.
struct TextFile {
  std::string finalName;
  std::string ownName;  // this run's file
  std::FILE* fp = nullptr;
  std::string buffer;
  bool failed = false;

  void Flush() {
    if (!fp || buffer.empty()) return;
    // After a failure nothing more is written and the error is not reported again. The buffer is
    // still emptied below, so a full disk does not make memory grow for the rest of the run.
    if (!failed && std::fwrite(buffer.data(), 1, buffer.size(), fp) != buffer.size()) {
      const int e = errno;
      failed = true;
      Model::FireOnErrorGlobal(GraphAssist::kCouldNotWrite + ownName + ": " + (e ? std::strerror(e) : "the write failed"));
    }
    buffer.clear();
  }
  // Called after whole rows, so the buffer can pass kChunk by as much as one row.
  void Spill() {
    if (buffer.size() >= kChunk) Flush();
  }
};

struct TextOutputs {
  std::array<TextFile, kFiles> files;
  // Set only after all six files have been opened. Closing before that always counts as
  // unfinished.
  bool open = false;
  // The last model step whose rows were written, and the run's number of model steps.
  int lastWritten = -1;
  int steps = 0;
};

// The current run's.
TextOutputs& State() { return RunContext::Current().Get<TextOutputs>(RunSlot::TextOutput); }

// Null when the file is not open, which the writers take as a sign to do nothing.
TextFile* Open(int k) {
  TextFile& f = State().files[static_cast<std::size_t>(k)];
  return f.fp ? &f : nullptr;
}

void AppendInt(std::string& out, std::int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void AppendFixed(std::string& out, const char* format, double v) {
  char buf[64];
  // snprintf returns the length it wanted, not the length it wrote. The limit of 63 keeps the
  // append inside buf when the text was cut short.
  const int n = std::snprintf(buf, sizeof buf, format, v);
  if (n > 0) out.append(buf, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

void AppendQuoted(std::string& out, const std::string& s) {
  out += '"';
  out += s;
  out += '"';
}

// The two period labels of the column headers. Ten- and five-day steps take the words the loop's
// messages use for them (GetPeriod): quarters of weeks.
std::pair<const char*, const char*> PeriodLabels(FluvixRunTimeStep t) {
  switch (t) {
    case FluvixRunTimeStep::Monthly: return {"YEAR", "MONTH"};
    case FluvixRunTimeStep::Daily: return {"WEEK", "DAY"};
    default: return {"QRTR", "WEEK"};
  }
}

void WriteHeader(std::string& out, const char* object, FluvixRunTimeStep t,
                 const std::vector<std::pair<const char*, bool>>& values) {
  const auto [period, step] = PeriodLabels(t);
  bool first = true;
  auto column = [&](const char* name) {
    if (!first) out += ", ";
    first = false;
    AppendQuoted(out, name);
  };
  for (const char* c : {object, "NAME", period, step, "CALENDAR_YEAR", "CALENDAR_MONTH", "CALENDAR_DATE"}) column(c);
  for (const auto& [name, on] : values)
    if (on) column(name);
  out += '\n';
}

// The rows of one output year: how many, the model step of the first, and the year label.
struct YearRows {
  int n = 0;
  int firstStep = 0;
  std::int64_t label = 0;
  std::vector<Date> dates;  // of each row
};

YearRows RowsOf(Model* mi, std::int32_t year, Date fDate) {
  YearRows y;
  const TimeManager& tm = *mi->TimeStepManager;
  // A date before the first step starts at step 0. The row count is cut at the end of the run:
  // with 40 monthly steps, a year starting at step 36 gets 4 rows instead of 12. A year that
  // starts past the end gets none.
  y.firstStep = std::max(0, tm.Date2Index(fDate, TypeIndexes::ModelIndex));
  // The loop's output year: for ten- and five-day steps too, so that no step of a year is left out.
  y.n = std::max(0, std::min(StepsPerOutputYear(mi->timeStep), tm.noModelTimeSteps() - y.firstStep));
  if (mi->timeStep == FluvixRunTimeStep::Monthly) {
    // Data starting in October 2000 gives year 1 the label 2000 - 1 + 1 + 1 = 2001. Data starting
    // in January 2000 gives it 2000.
    const Date data = tm.dataStartDate;
    // The calendar year in which the model year ends.
    y.label = static_cast<std::int64_t>(data.Year()) - 1 + year + (data.Month() != 1 ? 1 : 0);
  } else {
    y.label = year;
  }
  Date d = fDate;
  for (int i = 0; i < y.n; ++i) {
    y.dates.push_back(d);
    d = tm.GetNextIniDate(d);
  }
  TextOutputs& s = State();
  // Several writers come through here for the same year, so the furthest step is kept instead of
  // being added up. outputFree compares it with steps.
  s.lastWritten = std::max(s.lastWritten, y.firstStep + y.n - 1);
  s.steps = tm.noModelTimeSteps();
  return y;
}

// number, "name", year label, position, calendar year, month and date.
void RowStart(std::string& out, const Model* mi, std::int64_t number, const std::string& name, const YearRows& y,
              int i, Date d, bool fullMonth) {
  AppendInt(out, number);
  out += ", ";
  AppendQuoted(out, name);
  out += ", ";
  AppendInt(out, y.label);
  out += ", ";
  AppendInt(out, i + 1);
  out += ", ";
  AppendInt(out, d.Year());
  out += ", ";
  AppendInt(out, d.Month());
  out += ", ";
  if (mi->timeStep == FluvixRunTimeStep::Monthly) {
    // A monthly row has no day of its own. With fullMonth it gets the month's last day, otherwise
    // the middle: 31 days give 31 or 15.
    const int days = Date::DaysInMonth(d.Year(), d.Month());
    AppendInt(out, fullMonth ? days : days / 2);
  } else {
    AppendInt(out, d.Day());
  }
}

template <class Row>
void ForEachRow(const YearRows& y, Row&& row) {
  for (int i = 0; i < y.n; ++i) row(i, y.dates[static_cast<std::size_t>(i)]);
}

std::int32_t At(const std::vector<std::int32_t>& v, int t) {
  return t >= 0 && t < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(t)] : 0;
}

// Reads column 0 whatever the hydrologic state, and gives 0 for a row that is not there.
float At(const Array2D<float>& a, int row) { return a.empty() || row < 0 || row >= a.Rows() ? 0.0f : a(row, 0); }

// Hours in one step, for the secondary energy.
double HoursPerStep(FluvixRunTimeStep t) {
  switch (t) {
    // Every month counts the same number of hours, whatever its real length.
    case FluvixRunTimeStep::Monthly: return 730.5;
    case FluvixRunTimeStep::Weekly: return 168;
    case FluvixRunTimeStep::Daily: return 24;
    case FluvixRunTimeStep::TenDays: return 240;
    case FluvixRunTimeStep::FiveDays: return 120;
  }
  return 0;
}

// Artificial links and links without mrlInfo have no output buffers to read, so the writers skip
// them.
bool RealLink(const Link* l) { return l && !l->mlInfo->isArtificial && l->mrlInfo; }

// Closes the files and gives them their last names. Everything that can make the set incomplete is
// settled before the first rename, since the files are renamed one after another and a late
// discovery would leave final and partial names mixed. When nothing was opened, all the loops pass
// over the empty names and only the state is reset.
void CloseAll(bool complete) {
  TextOutputs& s = State();
  for (TextFile& f : s.files) {
    if (f.fp) {
      f.Flush();
      // Text can still wait in the C library's buffer after Flush, so a write error may first show
      // up here. It has to be caught before the choice of names below.
      if (std::fflush(f.fp) != 0 && !f.failed) {
        const int e = errno;
        f.failed = true;
        Model::FireOnErrorGlobal(GraphAssist::kCouldNotWrite + f.ownName + ": " +
                                 (e ? std::strerror(e) : "the write failed"));
      }
      std::fclose(f.fp);
      f.fp = nullptr;
    }
    if (!f.ownName.empty() && f.failed) complete = false;
  }
  // A file that was never created makes the set incomplete, as happens when outputInit stops
  // halfway.
  for (TextFile& f : s.files)
    if (f.ownName.empty()) complete = false;
  // The six take their final names together or not at all: a folder in the way of one stops all.
  for (TextFile& f : s.files) {
    std::error_code ec;
    if (complete && std::filesystem::is_directory(f.finalName, ec)) {
      Model::FireOnErrorGlobal(GraphAssist::kCouldNotRename + f.ownName + " to " + f.finalName + ": a folder has that name");
      complete = false;
    }
  }
  for (TextFile& f : s.files) {
    if (f.ownName.empty()) continue;
    // An unfinished run leaves, for example, basin.OUT.partial and does not touch a basin.OUT from
    // before.
    const std::string target = complete ? f.finalName : f.finalName + kPartialSuffix;
    std::error_code ec;
    std::filesystem::rename(f.ownName, target, ec);
    // When the rename fails, the error is reported and the results stay under the run's own name.
    if (ec) Model::FireOnErrorGlobal(GraphAssist::kCouldNotRename + f.ownName + " to " + target + ": " + ec.message());
    // The trace of an earlier unfinished run says nothing about the complete files beside it.
    if (!ec && complete) std::filesystem::remove(f.finalName + kPartialSuffix, ec);
  }
  // Back to the initial state, so a second call finds nothing to close and the next run starts
  // counting from nothing.
  s = TextOutputs{};
}

}  // namespace

// The row picks the form of the word and the column the time step, in the numeric order of
// FluvixRunTimeStep, because the overload below casts the enum straight to the column. Reordering
// that enum means reordering these columns. Both indexes are clamped: GetPeriod(2, 0) is "Month",
// and GetPeriod(7, 0) uses row 4 and gives "Mon".
std::string GetPeriod(int which, int per_num) {
  static constexpr const char* kWords[5][5] = {
      {"Year", "Quarter", "Week", "Week", "Quarter"},
      {"Annual", "Quarterly", "Weekly", "Weekly", "Quarterly"},
      {"Month", "Week", "Day", "Day", "Week"},
      {"Monthly", "Weekly", "Daily", "Daily", "Weekly"},
      {"Mon", "Wk", "Day", "Day", "Wk"},
  };
  which = std::clamp(which, 0, 4);
  per_num = std::clamp(per_num, 0, 4);
  return kWords[which][per_num];
}

std::string GetPeriod(int which, FluvixRunTimeStep timeStep) { return GetPeriod(which, static_cast<int>(timeStep)); }

// The result must not exceed 12, the length of the buffers that are indexed by position within the
// year.
int StepsPerOutputYear(FluvixRunTimeStep timeStep) { return timeStep == FluvixRunTimeStep::Daily ? 7 : 12; }

// Replaces the extension, or only strips it when ext is null. The dot is sought in the last 8
// characters, so an extension of more than 7 characters is kept and the new one is added after it.
// The search ends at a path separator: "v1.2/basin" with "OUT" becomes "v1.2/basin.OUT", and the
// dot in the folder name stays.
void SetFileExtension(std::string& file, const char* ext) {
  const std::size_t len = file.size();
  for (std::size_t k = 1; k <= 8 && k <= len; ++k) {
    const char c = file[len - k];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      file.erase(len - k);
      break;
    }
  }
  if (ext) {
    file += '.';
    file += ext;
  }
}

void chop(std::string& s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
}

std::vector<std::string> TextOutputFileNames(const std::string& path) {
  std::vector<std::string> names;
  std::string name = path;
  for (const char* ext : kExtensions) {
    // Each round replaces the extension set by the round before, so one string serves for all the
    // names.
    SetFileExtension(name, ext);
    names.push_back(name);
  }
  return names;
}

bool outputInit(Model* mi, const std::string& path) {
  // Closes a set that is still open in this run context, giving it its final or partial names,
  // before the new one is created.
  outputFree();
  const std::vector<std::string> names = TextOutputFileNames(path);
  TextOutputs& s = State();
  for (int k = 0; k < kFiles; ++k) {
    TextFile& f = s.files[static_cast<std::size_t>(k)];
    f.finalName = names[static_cast<std::size_t>(k)];
    std::string reason;
    // The rows go to a file of the run's own, and finalName is not touched until CloseAll renames.
    f.ownName = GraphAssist::CreateUniqueOutputFile(f.finalName, reason);
    if (!f.ownName.empty()) f.fp = std::fopen(f.ownName.c_str(), "wb");
    if (!f.fp) {
      Model::FireOnErrorGlobal(std::string(kCouldNotOpenOutput) + " " + f.finalName + (reason.empty() ? "" : ": " + reason));
      f.failed = true;
      // With open still false, the files already created are closed and renamed with the partial
      // suffix.
      outputFree();
      return false;
    }
  }
  s.open = true;
  WriteHeaders(mi);
  return true;
}

void outputFree() {
  TextOutputs& s = State();
  // Complete means that the last model step was written: a run of 40 steps needs lastWritten at
  // 39. The test on steps rules out a set that was opened but got no rows, where lastWritten is -1
  // and steps is 0.
  CloseAll(s.open && s.steps > 0 && s.lastWritten == s.steps - 1);
}

void WriteHeaders(Model* mi) {
  const OutputControlInfo& O = mi->controlinfo;
  const FluvixRunTimeStep t = mi->timeStep;
  struct Header {
    FileIndex file;
    bool on;
    const char* object;
    std::vector<std::pair<const char*, bool>> values;
  };
  // The names must stand in the order in which the writers append their values. A column added to
  // a writer needs its name at the same place here, or the values after it shift under the wrong
  // headings.
  const Header headers[] = {
      {kAcc, O.acc_output, "LINK",
       {{"STGL", O.stgl}, {"ACRL", O.acrl}, {"FLOW", O.acc_flow}, {"GLINK", O.stgl}, {"GSTGL", O.stgl},
        {"GACRL", O.acrl}}},
      {kDem, O.dem_output, "NODE",
       {{"DEMAND", O.demand}, {"SURF_IN", O.surf_in}, {"GW_IN", O.gw_in}, {"DEM_SHT", O.dem_sht}}},
      {kGw, O.gw_output, "NODE", {{"GWInfiltration", O.gwinfiltration}, {"FromGWtoNode", O.fromgwtonode}}},
      {kFlo, O.flo_output, "LINK", {{"FLOW", O.flo_flow}, {"LOSS", O.loss}, {"NATFLOW", O.natflow}}},
      {kRes, O.res_output, "NODE",
       {{"STOR_BEG", O.stor_beg}, {"STOR_END", O.stor_end}, {"STOR_TRG", O.stor_trg}, {"SPILLS", O.spills},
        {"EVP_RATE", O.evp_rate}, {"EVP_LOSS", O.evp_loss}, {"SEEPAGE", O.seepage}, {"UNREG_IN", O.unreg_in},
        {"UPS_REL", O.ups_rel}, {"PUMP_IN", O.pump_in}, {"GWATER", O.gwater}, {"DWS_REL", O.dws_rel},
        {"PUMP_OUT", O.pump_out}, {"HEAD_AVG", O.head_avg}, {"POWR_AVG", O.powr_avg}, {"POWR_PK", O.powr_pk},
        {"PWR_2ND", O.pwr_2nd}, {"ELEV_END", O.elev_end}}},
  };
  // The title line is left out while the model still has the basic title, so the column header is
  // then the first line.
  if (mi->name != kBasicTitle)
    for (int k = 0; k < kFiles; ++k)
      if (TextFile* f = Open(k)) {
        AppendQuoted(f->buffer, mi->name);
        f->buffer += '\n';
      }
  for (const Header& h : headers) {
    TextFile* f = Open(h.file);
    if (!f) continue;
    // A file that is switched off gets a notice in place of its header. It still has to exist,
    // because CloseAll accepts only a full set of six.
    if (h.on) WriteHeader(f->buffer, h.object, t, h.values);
    else f->buffer += kOutputDisabled;
  }
  if (TextFile* f = Open(kOut)) {
    const auto [period, step] = PeriodLabels(t);
    bool first = true;
    for (const char* c : {"TABLE", "NAME", period, step, "CALENDAR_YEAR", "CALENDAR_MONTH", "CALENDAR_DATE", "INDEX"}) {
      if (!first) f->buffer += ", ";
      first = false;
      AppendQuoted(f->buffer, c);
    }
    f->buffer += '\n';
  }
  for (int k = 0; k < kFiles; ++k)
    if (TextFile* f = Open(k)) f->Flush();
}

void long2doutput(std::string& out, const Model* mi, std::int64_t value) {
  out += ", ";
  if (mi->accuracy > 0) {
    // value / 100 with two decimals, exactly as "%.2lf" prints it.
    if (value < 0) out += '-';
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit in a signed one. As the sign is written separately, -5 comes out as
    // -0.05 although 5 / 100 is 0, and -1234 as -12.34.
    const std::uint64_t a = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, a / 100);
    out.append(buf, r.ptr);
    out += '.';
    out += static_cast<char>('0' + (a % 100) / 10);
    out += static_cast<char>('0' + a % 10);
  } else {
    AppendInt(out, value);
  }
}

void writeOUT2year(Model* mi, std::int32_t year, Date fDate, const std::vector<std::int32_t>& hydstateindex) {
  TextFile* f = Open(kOut);
  if (!f) return;
  const YearRows y = RowsOf(mi, year, fDate);
  for (int k = 0; k < mi->numHydTables; ++k) {
    const std::string name = "hydstatetable" + std::to_string(k + 1);
    ForEachRow(y, [&](int i, Date d) {
      RowStart(f->buffer, mi, k + 1, name, y, i, d, false);
      f->buffer += ", ";
      // Each table takes 12 entries, also with daily steps, where only the first 7 are used. The
      // third row of the second table (k = 1, i = 2) reads entry 14, and an entry past the end is
      // written as 0.
      const std::size_t at = static_cast<std::size_t>(k * 12 + i);
      AppendInt(f->buffer, at < hydstateindex.size() ? hydstateindex[at] : 0);
      f->buffer += '\n';
      f->Spill();
    });
  }
  f->Flush();
}

void writeACC2year(Model* mi, std::int32_t year, Date fDate) {
  const OutputControlInfo& O = mi->controlinfo;
  TextFile* f = Open(kAcc);
  if (!f) return;
  const YearRows y = RowsOf(mi, year, fDate);
  const MinfoStr& info = *mi->mInfo;
  std::string& out = f->buffer;
  for (int k = 0; k < info.outputLinkListLen; ++k) {
    const Link* l = info.outputLinkList[static_cast<std::size_t>(k)];
    if (!RealLink(l)) continue;
    const MrlInfo& r = *l->mrlInfo;
    // The group accounts of the accrual link this link is a member of.
    std::vector<const Link*> groups;
    // Group numbers of 0 or less mean no group. The list is built once per link, ahead of the
    // rows, because membership does not depend on the row.
    const int g = l->m->groupNumber;
    if (const Link* a = l->m->accuralLink; g > 0 && a && a->mlInfo)
      for (const LinkList* c = a->mlInfo->cLinkL; c && c->link; c = c->next)
        if (c->link->mrlInfo && c->link->mrlInfo->groupID == g) groups.push_back(c->link);
    ForEachRow(y, [&](int i, Date d) {
      // Link buffers are read by position in the year, not by model step.
      const std::size_t p = static_cast<std::size_t>(i);
      RowStart(out, mi, l->number, l->name, y, i, d, false);
      if (O.stgl) long2doutput(out, mi, r.link_store[p]);
      if (O.acrl) long2doutput(out, mi, r.link_accrual[p]);
      if (O.acc_flow) long2doutput(out, mi, r.link_flow[p]);
      // The group columns are written unscaled.
      auto groupName = [&](const Link* gl) {
        out += ", ";
        AppendQuoted(out, gl->name);
        out += ' ';
      };
      if (O.stgl)
        for (const Link* gl : groups) {
          groupName(gl);
          out += ", ";
          AppendInt(out, gl->mrlInfo->link_store[p]);
        }
      if (O.acrl)
        for (const Link* gl : groups) {
          // When storage is written too, the group's name already stands before its storage value.
          if (!O.stgl) groupName(gl);
          out += ", ";
          AppendInt(out, gl->mrlInfo->link_accrual[p]);
        }
      out += '\n';
      f->Spill();
    });
  }
  f->Flush();
}

void writeDEM2year(Model* mi, std::int32_t year, Date fDate) {
  const OutputControlInfo& O = mi->controlinfo;
  TextFile* f = Open(kDem);
  if (!f) return;
  const YearRows y = RowsOf(mi, year, fDate);
  const MinfoStr& info = *mi->mInfo;
  std::string& out = f->buffer;
  for (int k = 0; k < info.outputNodeListLen; ++k) {
    const Node* n = info.outputNodeList[static_cast<std::size_t>(k)];
    // Other node types get no rows in this file.
    if (!n || !n->mnInfo || (n->NodeType() != NodeTypes::Demand && n->NodeType() != NodeTypes::Sink)) continue;
    const MnInfo& r = *n->mnInfo;
    const std::string name = n->name.empty() ? std::to_string(n->number) : n->name;
    ForEachRow(y, [&](int i, Date d) {
      const std::size_t p = static_cast<std::size_t>(i);
      const int t = y.firstStep + i;
      const std::int64_t demand = At(r.demand, t);
      // The cast on the first term makes the whole sum 64 bits wide, so large flows cannot
      // overflow 32 bits.
      const std::int64_t surface = static_cast<std::int64_t>(r.upstrm_release[p]) + r.canal_in[p] +
                                   r.irtnflowthruNF_OUT[p] + r.unreg_inflow[p];
      // Splits the delivered water by source, surface water first. With a demand of 100 and a
      // shortage of 20, 80 was met; a surface supply of 50 covers 50 of it, and the remaining 30
      // is shown as groundwater up to gw_to_node, so 25 there gives 25.
      const std::int64_t met = std::max<std::int64_t>(0, demand - r.demand_shortage[p]);
      const std::int64_t surfaceMet = std::max<std::int64_t>(0, std::min(surface, met));
      const std::int64_t rest = std::max<std::int64_t>(0, met - surfaceMet);
      RowStart(out, mi, n->number, name, y, i, d, false);
      if (O.demand) long2doutput(out, mi, demand);
      if (O.surf_in) long2doutput(out, mi, surfaceMet);
      if (O.gw_in) long2doutput(out, mi, std::min<std::int64_t>(rest, r.gw_to_node[p]));
      if (O.dem_sht) long2doutput(out, mi, r.demand_shortage[p]);
      out += '\n';
      f->Spill();
    });
  }
  f->Flush();
}

void writeGW2year(Model* mi, std::int32_t year, Date fDate) {
  const OutputControlInfo& O = mi->controlinfo;
  TextFile* f = Open(kGw);
  if (!f) return;
  const YearRows y = RowsOf(mi, year, fDate);
  const MinfoStr& info = *mi->mInfo;
  std::string& out = f->buffer;
  for (int k = 0; k < info.outputNodeListLen; ++k) {
    const Node* n = info.outputNodeList[static_cast<std::size_t>(k)];
    if (!n || !n->mnInfo) continue;
    // Unlike the demand and reservoir files, this one takes output nodes of every type.
    const MnInfo& r = *n->mnInfo;
    ForEachRow(y, [&](int i, Date d) {
      const std::size_t p = static_cast<std::size_t>(i);
      RowStart(out, mi, n->number, n->name, y, i, d, false);
      if (O.gwinfiltration) long2doutput(out, mi, r.node_to_gw[p]);
      if (O.fromgwtonode) long2doutput(out, mi, r.gw_to_node[p]);
      out += '\n';
      f->Spill();
    });
  }
  f->Flush();
}

void writeLNK2year(Model* mi, std::int32_t year, Date fDate) {
  const OutputControlInfo& O = mi->controlinfo;
  TextFile* f = Open(kFlo);
  if (!f) return;
  const YearRows y = RowsOf(mi, year, fDate);
  const MinfoStr& info = *mi->mInfo;
  std::string& out = f->buffer;
  for (int k = 0; k < info.outputLinkListLen; ++k) {
    const Link* l = info.outputLinkList[static_cast<std::size_t>(k)];
    if (!RealLink(l)) continue;
    const MrlInfo& r = *l->mrlInfo;
    ForEachRow(y, [&](int i, Date d) {
      const std::size_t p = static_cast<std::size_t>(i);
      RowStart(out, mi, l->number, l->name, y, i, d, false);
      // For links with a loss coefficient below 1, CalcLinkFlows has already put the channel loss
      // into this flow, so FLOW and LOSS are not to be added together.
      if (O.flo_flow) long2doutput(out, mi, r.link_flow[p]);
      if (O.loss) long2doutput(out, mi, r.link_closs[p]);
      if (O.natflow) long2doutput(out, mi, r.natFlow[p]);
      out += '\n';
      f->Spill();
    });
  }
  f->Flush();
}

void writeRES2year(Model* mi, std::int32_t year, Date fDate) {
  const OutputControlInfo& O = mi->controlinfo;
  TextFile* f = Open(kRes);
  if (!f) return;
  const YearRows y = RowsOf(mi, year, fDate);
  const MinfoStr& info = *mi->mInfo;
  const double hours = HoursPerStep(mi->timeStep);
  std::string& out = f->buffer;
  for (int k = 0; k < info.outputNodeListLen; ++k) {
    Node* n = info.outputNodeList[static_cast<std::size_t>(k)];
    if (!n || !n->mnInfo || n->NodeType() != NodeTypes::Reservoir) continue;
    const MnInfo& r = *n->mnInfo;
    ForEachRow(y, [&](int i, Date d) {
      const std::size_t p = static_cast<std::size_t>(i);
      // Storage, evaporation rate and generating hours are arrays over the whole run and are read
      // at t. The other series hold one output year and are read at p.
      const int t = y.firstStep + i;
      const double power = r.avg_hydropower[p];
      const double g = At(r.generatinghours, t);
      // The step's energy is divided at the generating hours. In a weekly step of 168 hours, power
      // 500 and 68 generating hours give a peak of 34 and, for the other 100 hours, a secondary of
      // 50. Generating hours longer than the step leave no secondary energy, and neither does a
      // node with peakGeneration set.
      const std::int32_t peak = SaturatedRound(power * g / 1000);
      const std::int32_t secondary = n->m->peakGeneration ? 0 : SaturatedRound(power * std::max(0.0, hours - g) / 1000);
      // A negative head is shown as 0.
      const float head = std::max(0.0f, r.avg_head[p]);
      const std::int32_t endStorage = At(r.end_storage, t);
      float areaAt = 0, elevation = 0;
      std::int32_t capacity = 0;
      // Looks up the elevation that belongs to the end storage. The area and capacity it also
      // hands back are not used here.
      area(endStorage, areaAt, elevation, capacity, n);
      // Monthly rows carry the month's last day here, unlike those of the other files.
      RowStart(out, mi, n->number, n->name, y, i, d, true);
      if (O.stor_beg) long2doutput(out, mi, At(r.start_storage, t));
      if (O.stor_end) long2doutput(out, mi, endStorage);
      if (O.stor_trg) long2doutput(out, mi, r.trg_storage[p]);
      if (O.spills) long2doutput(out, mi, r.res_spill[p]);
      if (O.evp_rate) AppendFixed(out, ", %6.3f", At(r.evaporationrate, t));
      if (O.evp_loss) long2doutput(out, mi, r.reservoir_evaporation[p]);
      if (O.seepage) long2doutput(out, mi, r.iseepr[p]);
      if (O.unreg_in) long2doutput(out, mi, r.unreg_inflow[p]);
      if (O.ups_rel) long2doutput(out, mi, r.upstrm_release[p]);
      if (O.pump_in) long2doutput(out, mi, r.canal_in[p]);
      if (O.gwater) long2doutput(out, mi, r.gw_to_node[p]);
      if (O.dws_rel) long2doutput(out, mi, r.downstrm_release[p]);
      if (O.pump_out) long2doutput(out, mi, r.canal_out[p]);
      if (O.head_avg) AppendFixed(out, ", %7.2f", head);
      if (O.powr_avg) long2doutput(out, mi, SaturatedRound(power));
      if (O.powr_pk) long2doutput(out, mi, peak);
      if (O.pwr_2nd) long2doutput(out, mi, secondary);
      if (O.elev_end) AppendFixed(out, ", %7.2f", elevation);
      out += '\n';
      f->Spill();
    });
  }
  f->Flush();
}

}  // namespace Kwe::Fluvix::FluvixModel
