/*
 * Fills a model from small text files, one kind of data to a file, and reads and writes the
 * tab-separated lag files that cover many nodes. ImportADA works out which files belong to which
 * node or link and passes them to ReadScratchFile and ReadScratchFileLink, which open the file,
 * split it into tokens and hand these to the reader for that kind. Values are scaled, rounded and
 * checked against the model file's ranges before they are stored. Problems go through a
 * FileContext to the model's events and to the optional log, so a bad file does not stop the
 * others.
 */
#include "libfluvix/import/scratch_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "libfluvix/modelfile/model_file_fields.h"
#include "libfluvix/modelfile/model_file_messages.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

namespace fs = std::filesystem;
namespace F = ModelFileFields;
namespace Msg = ModelFileMessages;

// Indexed by the kind constants, for nodes and links alike, so an entry's position is its meaning:
// moving one makes the readers open the wrong files.
constexpr const char* kExtensions[kScratchNodeKinds] = {"inf", "dem", "evp", "gen", "trg", "pri", "min", "max",
                                                        "cst", "prt", "ifl", "plg", "ilg", "plc", "ilc", "vol",
                                                        "srf", "elv", "mvl", "ivl", "pcp", "dst", "for"};
// Bounds what the file may hold; the node's own table can be shorter, which ReadPriorities treats
// separately as a warning.
constexpr std::size_t kPriorityValues = 7;
constexpr std::size_t kMaxPartials = 1200;
// A lag record holds at most kMaxLagFactors factors wherever it comes from (the model file, a
// node's factor file, a lag file), so that what one writes the others read. A record the import
// fills keeps that many: the file's, then zeros.
constexpr int kLagRecordCount = kMaxLagFactors;
constexpr std::size_t kLagRecordValues = kMaxLagFactors;
constexpr std::size_t kLagLineMax = 14000;
constexpr std::size_t kLocationLineMax = 1024;
// No number is written with more characters; a longer token is damage, not data.
constexpr std::size_t kTokenMax = 256;

const char* kLagFrom = "from:";
const char* kLagTo = "to:";
const char* kLagFactor = "factor:";
const char* kLagLags = "lags:";

// Ten significant digits without trailing zeros: 100 is shown as 100 and 0.25 as 0.25.
std::string FormatNumber(double v) {
  std::ostringstream o;
  o.precision(10);
  o << v;
  return o.str();
}

std::string RangeText(const F::Range& r) {
  if (std::isinf(r.lo) && std::isinf(r.hi)) return "any";
  if (std::isinf(r.hi)) return "at least " + FormatNumber(r.lo);
  if (std::isinf(r.lo)) return "at most " + FormatNumber(r.hi);
  return FormatNumber(r.lo) + " to " + FormatNumber(r.hi);
}

template <class Table>
const F::Range& RangeByName(const Table& table, std::string_view name) {
  // A name the table does not hold gets the default Range. That one is static because the caller
  // is given a reference, which must outlive the call.
  for (const auto& f : table)
    if (name == f.name) return f.range;
  static const F::Range none{};
  return none;
}

// Where the problems of one file go.
struct FileContext {
  Model* mi;
  std::string file;
  ScratchImportLog* log;

  void Report(int line, const std::string& message, bool error = true) const {
    ScratchProblem p{file, line, message, error};
    mi->FireOnError(p.ToString());
    // The move comes last because it empties p, which ToString still needed.
    if (log) log->problems.push_back(std::move(p));
  }
};

// Missing is silent, since most objects need not have each kind of file. Failed means the reason
// has already been reported, so callers treat both simply as nothing to read.
enum class Opened { Missing, Yes, Failed };

// Whether path lies in folder or below it; both are canonical.
bool Inside(const fs::path& path, const fs::path& folder) {
  // Compares whole path components, not text: /data/ab does not count as inside /data/a, although
  // its text begins the same way. A path equal to the folder passes.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

// Only regular files are read: a device or a pipe under an object's name would never end. A link
// is followed only within the file's own folder: the folder is what the user gave, and a link out
// of it could make a message show a line of any file the user may read.
Opened OpenScratch(const FileContext& c, std::ifstream& in) {
  std::error_code ec;
  fs::path file(c.file);
  // Asks about the link itself, not its target. A link that leads nowhere is then reported below
  // instead of passing for a missing file.
  const fs::file_status own = fs::symlink_status(file, ec);
  if (ec || own.type() == fs::file_type::not_found) {
    // An absent file, or a path that runs through something that is no directory, is an ordinary
    // case and gives no message. Other errors, such as a folder without access, are reported.
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return Opened::Missing;
    c.Report(0, "cannot be read (" + ec.message() + ")");
    return Opened::Failed;
  }
  if (own.type() == fs::file_type::symlink) {
    const fs::path target = fs::canonical(file, ec);
    if (ec) {
      c.Report(0, "is a link that leads to no file");
      return Opened::Failed;
    }
    // A bare file name has an empty parent path, which canonical could not resolve, so the current
    // directory stands in for it.
    const fs::path folder = fs::canonical(file.has_parent_path() ? file.parent_path() : fs::path("."), ec);
    if (ec || !Inside(target, folder)) {
      c.Report(0, "is a link that leads out of its folder; it is not read");
      return Opened::Failed;
    }
    // From here on the resolved target is used, so the path that was checked against the folder is
    // also the one that is opened.
    file = target;
  }
  const fs::file_status st = fs::status(file, ec);
  if (ec || st.type() != fs::file_type::regular) {
    c.Report(0, "is not a regular file");
    return Opened::Failed;
  }
  // Binary mode hands over the bytes unchanged. Carriage returns are dealt with later: Tokens
  // takes them as white space and ReadLine drops one at the end of a line.
  in.open(file, std::ios::binary);
  if (!in) {
    c.Report(0, "cannot be read");
    return Opened::Failed;
  }
  return Opened::Yes;
}

// The white-space separated tokens of a file, with the line each starts on.
class Tokens {
 public:
  explicit Tokens(std::istream& in) : in_(in) {}
  enum class Result { Token, End, TooLong };
  // Line ends are counted while skipping to the next token, so tokenLine_ is the line where that
  // token starts. At the end of the file it stays at the last token's line. After TooLong the
  // remainder of the token is still in the stream, so a caller has to stop there rather than ask
  // for the next one.
  Result Next(std::string& tok) {
    tok.clear();
    int ch;
    while ((ch = in_.get()) != EOF && IsSpace(ch))
      if (ch == '\n' && line_ < std::numeric_limits<int>::max()) ++line_;
    if (ch == EOF) return Result::End;
    tokenLine_ = line_;
    do {
      // A token of exactly 256 characters is still returned; the 257th character makes it TooLong.
      if (tok.size() >= kTokenMax) return Result::TooLong;
      tok.push_back(static_cast<char>(ch));
    } while ((ch = in_.peek()) != EOF && !IsSpace(ch) && in_.get() != EOF);
    return Result::Token;
  }
  // The line of the last token (or where the file ended).
  int line() const { return tokenLine_ ? tokenLine_ : line_; }

 private:
  static bool IsSpace(int ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }
  std::istream& in_;
  int line_ = 1;
  int tokenLine_ = 0;
};

// Makes file content fit for a message: at most 40 characters, with control characters turned into
// question marks and dots added when something was cut off.
std::string Shown(const std::string& tok) {
  std::string s;
  for (char ch : tok.substr(0, 40)) s += (static_cast<unsigned char>(ch) < 32 || ch == 127) ? '?' : ch;
  return Msg::Quoted(tok.size() > 40 ? s + "..." : s);
}

// A number as the C library's "%f" reads it into a float, but the whole token must be the number.
bool ParseFloat(std::string_view tok, float& out) {
  // from_chars does not accept a leading plus sign, so one is taken off first. The check on the
  // next line then refuses a second one, as in "++5".
  if (!tok.empty() && tok.front() == '+') tok.remove_prefix(1);
  if (tok.empty() || tok.front() == '+' || tok.front() == ' ') return false;
  double d = 0;
  const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), d);
  // Parsing must have used up the whole token: "12abc" stops at the a and is refused.
  if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) return false;
  // from_chars also accepts "inf" and "nan", which have no place in a model. Values beyond the
  // float range are refused before the conversion that could not represent them.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(d);
  return true;
}

// Takes whole numbers only: "2.5" stops at the point and fails. A negative count parses, and the
// caller decides what it means.
bool ParseCount(std::string_view tok, long long& out) {
  if (!tok.empty() && tok.front() == '+') tok.remove_prefix(1);
  if (tok.empty()) return false;
  const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), out);
  return r.ec == std::errc() && r.ptr == tok.data() + tok.size();
}

// Reads one value of the file: a number token, else a located error.
enum class Read { Value, End, Bad };
// Bad has already been reported with its line, so callers just return. End is silent and leaves v
// unchanged, because whether an early end matters depends on the kind of file.
Read NextNumber(const FileContext& c, Tokens& t, float& v, std::string* text = nullptr) {
  std::string tok;
  switch (t.Next(tok)) {
    case Tokens::Result::End: return Read::End;
    case Tokens::Result::TooLong:
      c.Report(t.line(), "a value longer than " + std::to_string(kTokenMax) + " characters; the file is damaged");
      return Read::Bad;
    case Tokens::Result::Token: break;
  }
  if (!ParseFloat(tok, v)) {
    c.Report(t.line(), Shown(tok) + " is not a number");
    return Read::Bad;
  }
  if (text) *text = tok;
  return Read::Value;
}

// Takes one token out of the stream, so it is meant for the check after the last expected value. A
// token that is too long counts as more data too.
bool MoreTokens(Tokens& t) {
  std::string tok;
  return t.Next(tok) != Tokens::Result::End;
}

// The scale of quantities: values are held in hundredths when the model has accuracy.
float ScaleOf(const Model* mi) { return mi->accuracy != 0 ? 100.0f : 1.0f; }

// "Rounded": the single-precision product plus 0.5, truncated toward zero; a negative product
// takes 0.5 off instead, so that -5 stays -5 rather than becoming -4. Checked against the range of
// the field it fills before it is converted, so that no value overflows.
bool Rounded(const FileContext& c, int line, float v, float scale, const F::Range& range, const char* what,
             std::int32_t& out) {
  // Halves move away from zero: with scale 1, 2.5 becomes 3.0 and is stored as 3, and -2.5 becomes
  // -3.0 and is stored as -3. With scale 100, 2.5 gives 250, then 250.5, and is stored as 250.
  const float product = v * scale;
  const float biased = product < 0 ? product - 0.5f : product + 0.5f;
  // The comparison is done in double, where any 32-bit integer bound is exact. The cast below
  // relies on the range lying within 32 bits.
  const double stored = std::trunc(static_cast<double>(biased));
  if (!std::isfinite(stored) || stored < range.lo || stored > range.hi) {
    // With accuracy the message gives both forms, what the file says and the hundredths that were
    // compared, since the range text is in stored units.
    const std::string value = FormatNumber(v) + (scale != 1.0f ? " (" + FormatNumber(stored) + " hundredths)" : "");
    c.Report(line, Msg::OutOfRange(value, RangeText(range)) + " for " + what);
    return false;
  }
  out = static_cast<std::int32_t>(stored);
  return true;
}

// Both bounds are allowed values. The caller passes the value in the unit it will be stored in, so
// a scaled value is scaled before it comes here.
bool InRange(const FileContext& c, int line, float v, const F::Range& range, const char* what) {
  if (v < range.lo || v > range.hi) {
    c.Report(line, Msg::OutOfRange(FormatNumber(v), RangeText(range)) + " for " + what);
    return false;
  }
  return true;
}

void TooLong(const FileContext& c, int line, const std::string& what) {
  c.Report(line, "more values than " + what + "; the rest of the file is not read");
}

// The start date of each position of a series file: the model's steps from the data start, so
// that the series' row p is the value of data step p.
std::vector<Date> PositionDates(const Model* mi, int count = kScratchSeriesPositions) {
  // A separate TimeManager does the stepping, so the model's own one is only read. A model without
  // one starts from the default data start date.
  TimeManager steps;
  steps.UpdateTimeStepsInfo(mi->timeStep);
  std::vector<Date> dates(static_cast<std::size_t>(count));
  Date d = mi->TimeStepManager ? mi->TimeStepManager->dataStartDate : steps.dataStartDate;
  for (auto& x : dates) {
    x = d;
    d = steps.IncrementIniDate(d);
  }
  return dates;
}

// A series filled position by position. The file gives positions, not dates: each row is dated at
// its position's step, and the series does not repeat by year (a date after the last row takes
// the last row). A position the file does not write (after the end of the file, or one skipped in
// a daily model) keeps the value the series had at its step, up to the end of the data.
class PositionSeries {
 public:
  PositionSeries(const Model* mi, TimeSeries& ts)
      : ts_(ts),
        old_(ts),
        dates_(PositionDates(mi)),
        dataEnd_(mi->TimeStepManager ? mi->TimeStepManager->dataEndDate : TimeManager().dataEndDate) {
    // By now old_ holds the series as it was. The copy has to be taken in the initializer list,
    // because this call empties the table it comes from.
    ts_.GetTable().Clear();
    ts_.VariesByYear = true;
  }
  // A copy would run the destructor's fill on the same series a second time.
  PositionSeries(const PositionSeries&) = delete;
  PositionSeries& operator=(const PositionSeries&) = delete;
  // Whatever ended the reading, the steps after it keep their values.
  ~PositionSeries() {
    // The series held nothing before, so there is nothing to keep and it ends at the last position
    // written.
    if (old_.GetDataTable().RowCount() == 0) return;
    // Starts after the last filled position and goes on only while the steps begin before the end
    // of the data. If the file went further than that, nothing is added.
    int end = done_;
    while (end < static_cast<int>(dates_.size()) && dates_[static_cast<std::size_t>(end)] < dataEnd_) ++end;
    KeepUpTo(end);
  }
  // Gaps are closed before the write, so rows are filled in ascending order without holes. Writing
  // the same position twice is allowed: the second call finds no gap and replaces the value.
  void SetL(int p, std::int32_t v) {
    KeepUpTo(p);
    ts_.setDataL(p, v);
    Written(p);
  }
  void SetF(int p, float v) {
    KeepUpTo(p);
    ts_.setDataF(p, v);
    Written(p);
  }

 private:
  // Positions from the first not yet filled to before p take the old series' values.
  void KeepUpTo(int p) {
    const SeriesTable& old = old_.GetDataTable();
    // All rows below done_ are filled and dated. When p is not beyond done_ the loop does nothing.
    for (; done_ < p; ++done_) {
      const Date d = dates_[static_cast<std::size_t>(done_)];
      ts_.setDate(done_, d);
      // Zero goes in first, so a step before the old series' first date ends up as zero rather
      // than without a value.
      if (old.IsFloat()) ts_.setDataF(done_, 0.0f);
      else ts_.setDataL(done_, 0);
      if (old.RowCount() == 0 || d < old.GetDate(0)) continue;  // the series held nothing there
      const int row = old_.GetTsIndex(d);
      // All value columns are carried over, although the readers here set just the first one
      // through SetL and SetF.
      for (int c = 0; c < old.ValueColumnCount(); ++c) {
        if (old.IsFloat()) ts_.setDataF(done_, c, old.GetFloat(row, c));
        else ts_.setDataL(done_, c, old.GetInt(row, c));
      }
    }
  }
  void Written(int p) {
    ts_.setDate(p, dates_[static_cast<std::size_t>(p)]);
    // The maximum keeps done_ from moving back when a lower position is written again.
    done_ = std::max(done_, p + 1);
  }
  TimeSeries& ts_;
  TimeSeries old_;
  std::vector<Date> dates_;
  Date dataEnd_;
  int done_ = 0;
};

// In daily models positions whose remainder modulo 12 is above 6 are neither read nor written.
bool Skipped(const Model* mi, int p) { return mi->timeStep == FluvixRunTimeStep::Daily && p % 12 > 6; }

// Reads plain numbers and repeats of the form COUNT*VALUE, one position after another. Returning
// early is fine at any point: the destructor of s then gives the steps that follow their old
// values back.
void ReadIntegerSeries(const FileContext& c, Tokens& t, TimeSeries& ts, const char* what) {
  const F::Range& range = RangeByName(F::NodeSeries(), what);
  const float scale = ScaleOf(c.mi);
  PositionSeries s(c.mi, ts);
  int pending = 0;
  std::int32_t repeated = 0;
  int p = 0;
  for (; p < kScratchSeriesPositions; ++p) {
    // A skipped position takes no token and uses up no repeat. In a daily model positions 0 to 6
    // are filled, 7 to 11 are passed over and reading goes on at 12.
    if (Skipped(c.mi, p)) continue;
    s.SetL(p, 0);
    if (pending > 0) {
      --pending;
      s.SetL(p, repeated);
      continue;
    }
    std::string tok;
    const auto r = t.Next(tok);
    if (r == Tokens::Result::End) return;
    if (r == Tokens::Result::TooLong) {
      c.Report(t.line(), "a value longer than " + std::to_string(kTokenMax) + " characters; the file is damaged");
      return;
    }
    if (const auto star = tok.find('*'); star != std::string::npos) {
      long long count = 0;
      float v = 0;
      // For "3*5" the part before the star gives the count 3 and the part after it the value 5.
      // Either part missing or malformed, as in "*5" or "3*", makes the token an error.
      if (!ParseCount(std::string_view(tok).substr(0, star), count) ||
          !ParseFloat(std::string_view(tok).substr(star + 1), v)) {
        c.Report(t.line(), Shown(tok) + " is neither a number nor a repeat COUNT*VALUE");
        return;
      }
      // A count of zero or less still uses up this position, which keeps the zero set at the top
      // of the loop.
      if (count <= 0) continue;
      // Checked before the cast to int below, so a huge count cannot overflow it.
      if (count > kScratchSeriesPositions) {
        TooLong(c, t.line(), "the " + std::to_string(kScratchSeriesPositions) + " positions of " + what);
        return;
      }
      if (!Rounded(c, t.line(), v, scale, range, what, repeated)) return;
      s.SetL(p, repeated);
      // The current position has just taken the first of the repeats: "3*5" leaves 2 for the next
      // two positions that are not skipped.
      pending = static_cast<int>(count) - 1;
      continue;
    }
    float v = 0;
    if (!ParseFloat(tok, v)) {
      c.Report(t.line(), Shown(tok) + " is not a number");
      return;
    }
    // A negative flow in these files means "as good as nothing": one unit (one hundredth with
    // accuracy), so that the position is not taken for empty.
    if (v < 0) v = scale == 100.0f ? 0.01f : 1.0f;
    std::int32_t stored = 0;
    if (!Rounded(c, t.line(), v, scale, range, what, stored)) return;
    s.SetL(p, stored);
  }
  // All positions are filled. Repeats left over or a further token mean the file holds more than
  // the series can take; what was read stays.
  if (pending > 0 || MoreTokens(t))
    TooLong(c, t.line(), "the " + std::to_string(kScratchSeriesPositions) + " positions of " + what);
}

// Real series (unscaled) and the forecast series (rounded, unscaled): every position is written,
// zero after the end of the file.
void ReadWholeSeries(const FileContext& c, Tokens& t, TimeSeries& ts, const char* what, bool integer) {
  const F::Range& range = RangeByName(F::NodeSeries(), what);
  PositionSeries s(c.mi, ts);
  bool ended = false;
  for (int p = 0; p < kScratchSeriesPositions; ++p) {
    if (Skipped(c.mi, p)) continue;
    float v = 0;
    if (!ended) {
      const Read r = NextNumber(c, t, v);
      // The problem is already reported. Positions read so far stay, and the later steps get their
      // old values from the destructor of s.
      if (r == Read::Bad) return;
      // Once the end is seen nothing more is read, and the loop goes on writing zeros. This is
      // where these series differ from the integer ones, whose later steps keep their old values.
      ended = r == Read::End;
      if (ended) v = 0;
    }
    if (integer) {
      std::int32_t stored = 0;
      if (!Rounded(c, t.line(), v, 1.0f, range, what, stored)) return;
      s.SetL(p, stored);
    } else {
      // Real values are stored as the file gives them, without the hundredths that accuracy brings
      // to quantities.
      if (!InRange(c, t.line(), v, range, what)) return;
      s.SetF(p, v);
    }
  }
  if (!ended && MoreTokens(t))
    TooLong(c, t.line(), "the " + std::to_string(kScratchSeriesPositions) + " positions of " + what);
}

void ReadPriorities(const FileContext& c, Tokens& t, Mnode& m) {
  const F::Range& range = RangeByName(F::NodeLists(), "priority");
  // Everything is collected before the node is touched, so a bad token or an eighth value leaves
  // its priorities as they were.
  std::vector<std::pair<std::int32_t, int>> values;  // value, line
  for (;;) {
    float v = 0;
    const Read r = NextNumber(c, t, v);
    if (r == Read::Bad) return;
    if (r == Read::End) break;
    if (values.size() == kPriorityValues) {
      TooLong(c, t.line(), "the " + std::to_string(kPriorityValues) + " priorities of a node");
      return;
    }
    std::int32_t stored = 0;
    if (!Rounded(c, t.line(), v, 1.0f, range, "priority", stored)) return;
    values.emplace_back(stored, t.line());
  }
  // Each value goes into both tables, so the shorter one sets how many fit.
  const std::size_t slots = std::min(m.priority.size(), m.demr.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k >= slots) {
      // Only a warning: the values that had room are already stored and stay. The line given is
      // that of the first value without a slot.
      c.Report(values[k].second,
               "warning: the node's priority table holds " + std::to_string(slots) +
                   (slots == 1 ? " state" : " states") + "; values from here on are not read",
               false);
      return;
    }
    m.priority[k] = values[k].first;
    m.demr[k] = values[k].first;
  }
}

void ReadPartialFlows(const FileContext& c, Tokens& t, Mnode& m) {
  const F::Range& range = F::RangeOf("/nodes/*/PartialFlows/*");
  // Collected first, because the number of values decides the size of a new table and whether an
  // existing one is large enough.
  std::vector<std::pair<float, int>> values;  // value, line
  for (;;) {
    float v = 0;
    const Read r = NextNumber(c, t, v);
    if (r == Read::Bad) return;
    if (r == Read::End) break;
    if (values.size() == kMaxPartials) {
      TooLong(c, t.line(), "the " + std::to_string(kMaxPartials) + " partial flows a node keeps");
      return;
    }
    values.emplace_back(v, t.line());
  }
  // A node without a table gets one of exactly the file's size. An existing table keeps its size:
  // a shorter file leaves the entries after its last value alone, and a longer one is refused
  // before anything is written.
  if (!m.PartialFlows) m.PartialFlows = std::make_shared<std::vector<std::int32_t>>(values.size());
  // Written in place behind a shared pointer, so any other holder of the same table sees the new
  // values as well.
  std::vector<std::int32_t>& table = *m.PartialFlows;
  if (values.size() > table.size()) {
    TooLong(c, values[table.size()].second, "the " + std::to_string(table.size()) + " entries of the node's partial flows");
    return;
  }
  const float scale = ScaleOf(c.mi);
  DebugLine() << "Number of partials is " << values.size() << "\n";
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::int32_t stored = 0;
    // The range is checked while storing, so a value outside it stops the loop with the entries
    // before it already changed.
    if (!Rounded(c, values[k].second, values[k].first, scale, range, "PartialFlows", stored)) return;
    table[k] = stored;
    DebugLine() << "Partial [" << k << "] = " << stored << "\n";
  }
}

// Returns the head pointer by reference, so that callers can put the first record of an empty
// chain in place.
LagInfo*& LagChain(Mnode& m, bool pump) { return pump ? m.pumpLagi : m.infLagi; }

// The factor file and the location file of a node both fill this first record. Whichever is read
// first creates it, and the other finds it.
LagInfo& FirstLagRecord(Mnode& m, bool pump) {
  LagInfo*& head = LagChain(m, pump);
  if (!head) head = new LagInfo();
  return *head;
}

// The count and the vector are set together, since readers of a record go by numLags. Factors from
// before are replaced by zeros.
void SetLagCount(LagInfo& e, int n) {
  e.SetNumLags(n);
  e.lagInfoData.assign(static_cast<std::size_t>(n), 0.0f);
}

void ReadNodeLagFactors(const FileContext& c, Tokens& t, Mnode& m, bool pump) {
  const F::Range& range = F::RangeOf(pump ? "/nodes/*/pumpLagi/*/lagInfoData/*" : "/nodes/*/infLagi/*/lagInfoData/*");
  LagInfo& e = FirstLagRecord(m, pump);
  // Done before the first value is read, so even an empty file clears the old factors. After an
  // error the factors read so far stay and the others are zero.
  SetLagCount(e, kLagRecordCount);
  for (std::size_t k = 0;; ++k) {
    float v = 0;
    const Read r = NextNumber(c, t, v);
    if (r != Read::Value) return;
    // Tested before the store below: k is then one past the end of lagInfoData.
    if (k == kLagRecordValues) {
      TooLong(c, t.line(), "the " + std::to_string(kLagRecordValues) + " lag factors of a lag record");
      return;
    }
    if (!InRange(c, t.line(), v, range, "a lag factor")) return;
    e.lagInfoData[k] = v;
  }
}

// Reads one line of at most max characters (the line end not counted); false when it is longer.
bool ReadLine(std::istream& in, std::string& line, std::size_t max, bool& ended) {
  line.clear();
  ended = false;
  int ch;
  while ((ch = in.get()) != EOF && ch != '\n') {
    // The remainder of an overlong line stays in the stream, so callers have to give up on the
    // file at this point.
    if (line.size() >= max) return false;
    line.push_back(static_cast<char>(ch));
  }
  // The end is reported only when no character came before it, so a last line without a line end
  // still counts. "a", line end, "b" gives a, then b, and only the third call sets ended.
  if (ch == EOF && line.empty()) ended = true;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void ReadLocation(const FileContext& c, std::istream& in, Mnode& m, bool pump) {
  // The record is created before the name is checked, so a file with an unknown name still leaves
  // the node with a first record, whose location is not set here.
  LagInfo& e = FirstLagRecord(m, pump);
  std::string name;
  bool ended = false;
  // Only the first line counts; anything after it is ignored. The name is taken whole, spaces
  // included, which is why this reader does not work with tokens.
  if (!ReadLine(in, name, kLocationLineMax, ended)) {
    c.Report(1, "the line is longer than " + std::to_string(kLocationLineMax) + " characters");
    return;
  }
  if (name.empty()) {
    c.Report(1, "no node name; the file names the node where the lagged flow arrives");
    return;
  }
  Node* at = c.mi->FindNode(name, true);
  if (!at) {
    c.Report(1, Msg::UnknownName("node", name));
    return;
  }
  e.location = at;
}

template <class V>
void ReadTable(const FileContext& c, Tokens& t, std::vector<V>& table, const char* what, bool integer, float scale) {
  const F::Range& range = RangeByName(F::NodeLists(), what);
  for (std::size_t k = 0;; ++k) {
    float v = 0;
    const Read r = NextNumber(c, t, v);
    if (r != Read::Value) return;
    // The model fixes the size of the table and the file cannot extend it. With fewer values the
    // remaining entries keep what they held, and an error leaves the ones already read in place.
    if (k >= table.size()) {
      TooLong(c, t.line(), "the " + std::to_string(table.size()) + " entries of " + what);
      return;
    }
    if (integer) {
      std::int32_t stored = 0;
      if (!Rounded(c, t.line(), v, scale, range, what, stored)) return;
      table[k] = static_cast<V>(stored);
    } else {
      // Real entries are scaled but not rounded, and the range applies to the scaled value: with
      // accuracy, 2.5 is checked and stored as 250.
      const float stored = v * scale;
      if (!InRange(c, t.line(), stored, range, what)) return;
      table[k] = static_cast<V>(stored);
    }
  }
}

// A file of one value; an empty one changes nothing.
bool ReadOne(const FileContext& c, Tokens& t, float& v) {
  const Read r = NextNumber(c, t, v);
  if (r == Read::Bad) return false;
  if (r == Read::End) {
    c.Report(1, "warning: the file holds no value; nothing is read", false);
    return false;
  }
  // A second token makes the whole file invalid, since there is no telling which of the values is
  // meant.
  if (MoreTokens(t)) {
    TooLong(c, t.line(), "the one value the file gives");
    return false;
  }
  return true;
}

bool ReadOneScaled(const FileContext& c, Tokens& t, std::int32_t& target, const F::Range& range, const char* what,
                   float scale) {
  float v = 0;
  if (!ReadOne(c, t, v)) return false;
  std::int32_t stored = 0;
  if (!Rounded(c, t.line(), v, scale, range, what, stored)) return false;
  // Assigned only after all checks have passed, so a failed read leaves the old value.
  target = stored;
  return true;
}

std::string ReplaceExtension(const std::string& name, const char* ext) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t dot = name.find_last_of('.');
  // A dot before the last slash belongs to a folder: run.1/lake becomes run.1/lake.inf, not
  // run.inf. A name that ends in a dot, as ImportADA passes it, just gets the extension added.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + "." + ext;
  return name.substr(0, dot + 1) + ext;
}

void NoteRead(ScratchImportLog* log, const std::string& file, const std::string& object, bool isLink, int kind) {
  if (log) log->filesRead.push_back({file, object, isLink, kind});
}

// "Error: %s, file %s line %ld" as a diagnostic line, and the located problem on the events.
void LagFileProblem(const FileContext& c, long line, const char* message, bool error = true) {
  DebugLine() << "Error: " << message << ", file " << c.file << " line " << line;
  // Some messages end in a line end, which suits the diagnostic line but not the located problem,
  // so it is trimmed for the latter.
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // The line counter is a long while a problem holds an int, so the value is capped rather than
  // wrapped.
  c.Report(static_cast<int>(std::min<long>(line, std::numeric_limits<int>::max())), text, error);
}

}  // namespace

// Null for a kind outside the table, so callers with an unchecked number have to test the result.
const char* ScratchExtension(int kind) {
  return kind >= 0 && kind < kScratchNodeKinds ? kExtensions[kind] : nullptr;
}

// Gives file:line: message, or file: message when there is no line. The word warning is added only
// if the message does not already start with it, so it never appears twice.
std::string ScratchProblem::ToString() const {
  std::string s = file;
  if (line > 0) s += ":" + std::to_string(line);
  s += ": ";
  if (!error && message.rfind("warning: ", 0) != 0) s += "warning: ";
  return s + message;
}

// Warnings do not count, so a log can hold problems and still give false here.
bool ScratchImportLog::HasErrors() const {
  for (const auto& p : problems)
    if (p.error) return true;
  return false;
}

// False means only that the arguments were unusable. A missing file, one that could not be opened
// and one with bad values all give true; the log or the events tell them apart.
bool ReadScratchFile(Model* mi, const std::string& fileName, Node* n, std::int32_t type, ScratchImportLog* log) {
  if (type < 0 || type >= kScratchNodeKinds || !n || !n->m) {
    mi->FireOnError("scratch file kind " + std::to_string(type) + " is not a node file kind (0 to " +
                    std::to_string(kScratchNodeKinds - 1) + ")");
    return false;
  }
  // Any extension in fileName is replaced by the one of the kind, so the caller's extension has no
  // influence.
  const FileContext c{mi, ReplaceExtension(fileName, kExtensions[type]), log};
  std::ifstream in;
  if (OpenScratch(c, in) != Opened::Yes) return true;
  mi->FireOnMessage("Reading :" + c.file);
  NoteRead(log, c.file, n->name, false, type);
  Mnode& m = *n->m;
  Tokens t(in);
  const float scale = ScaleOf(mi);
  switch (type) {
    case kScratchInflow: ReadIntegerSeries(c, t, m.adaInflowsM, "adaInflowsM"); break;
    case kScratchDemand: ReadIntegerSeries(c, t, m.adaDemandsM, "adaDemandsM"); break;
    case kScratchTarget: ReadIntegerSeries(c, t, m.adaTargetsM, "adaTargetsM"); break;
    case kScratchEvaporation: ReadWholeSeries(c, t, m.adaEvaporationsM, "adaEvaporationsM", false); break;
    case kScratchGeneratingHours: ReadWholeSeries(c, t, m.adaGeneratingHrsM, "adaGeneratingHrsM", false); break;
    case kScratchForecast: ReadWholeSeries(c, t, m.adaForcastsM, "adaForcastsM", true); break;
    case kScratchPriority: ReadPriorities(c, t, m); break;
    case kScratchPartialFlows: ReadPartialFlows(c, t, m); break;
    case kScratchPumpLags: ReadNodeLagFactors(c, t, m, true); break;
    case kScratchInfLags: ReadNodeLagFactors(c, t, m, false); break;
    // The location readers take lines straight from in. That works because creating t has not read
    // anything from the stream yet.
    case kScratchPumpLocation: ReadLocation(c, in, m, true); break;
    case kScratchInfLocation: ReadLocation(c, in, m, false); break;
    case kScratchCapacityPoints: ReadTable(c, t, m.cpoints, "cpoints", true, scale); break;
    case kScratchAreaPoints: ReadTable(c, t, m.apoints, "apoints", false, scale); break;
    // Elevations are not quantities and stay unscaled, while the capacity and area tables follow
    // the model's accuracy.
    case kScratchElevationPoints: ReadTable(c, t, m.epoints, "epoints", false, 1.0f); break;
    case kScratchMaxVolume:
      ReadOneScaled(c, t, m.max_volume, RangeByName(F::NodeScalars(), "max_volume"), "max_volume", scale);
      break;
    case kScratchStartVolume:
      ReadOneScaled(c, t, m.starting_volume, RangeByName(F::NodeScalars(), "starting_volume"), "starting_volume", scale);
      break;
    case kScratchPumpCapacity: ReadOneScaled(c, t, m.pcap, RangeByName(F::NodeScalars(), "pcap"), "pcap", scale); break;
    default: break;  // "ifl" and "dst" hold nothing the model keeps
  }
  return true;
}

bool ReadScratchFileLink(Model* mi, const std::string& fileName, Link* l, std::int32_t type, ScratchImportLog* log) {
  if (type < 0 || type >= kScratchLinkKinds || !l || !l->m) {
    mi->FireOnError("scratch file kind " + std::to_string(type) + " is not a link file kind (0 to " +
                    std::to_string(kScratchLinkKinds - 1) + ")");
    return false;
  }
  // The other link kinds have nothing to read and count as success, without a look at the disk.
  if (type != kScratchLinkMin && type != kScratchLinkMax && type != kScratchLinkCost) return true;
  // The extension is appended here, not replaced as for nodes, so a dot within the link's name
  // survives.
  const FileContext c{mi, fileName + "." + kExtensions[type], log};
  std::ifstream in;
  if (OpenScratch(c, in) != Opened::Yes) return true;
  NoteRead(log, c.file, l->name, true, type);
  Mlink& m = *l->m;
  Tokens t(in);
  const float scale = ScaleOf(mi);
  switch (type) {
    case kScratchLinkMin: ReadOneScaled(c, t, m.min, RangeByName(F::LinkScalars(), "min"), "min", scale); break;
    case kScratchLinkCost: ReadOneScaled(c, t, m.cost, RangeByName(F::LinkScalars(), "cost"), "cost", 1.0f); break;
    case kScratchLinkMax: {
      std::int32_t cap = 0;
      // Without a usable value both the constant and the series stay as they were.
      if (!ReadOneScaled(c, t, cap, F::RangeOf("/links/*/maxConstant"), "maxConstant", scale)) break;
      // The network builder takes a link's capacity from its capacity series: a constant one is
      // a single row from the data start, as the model file holds it.
      m.maxConstant = cap;
      TimeSeries series(false);
      series.setDataL(0, cap);
      series.setDate(0, PositionDates(mi, 1).front());
      // Replaces the whole series, so rows from an earlier, varying capacity do not outlive the
      // new constant.
      m.maxVariable = series;
      break;
    }
    default: break;
  }
  return true;
}

// Cuts the next tab-separated field out of the buffer in place and moves datapos past it. The
// result points into the caller's buffer, which must be writable and outlive it. Two tabs in a row
// give an empty field, not null: a, tab, tab, b comes out as "a", "" and "b". Null means nothing
// is left, which is also the case after a tab at the very end.
char* GetNextData(char** datapos) {
  if (!datapos || !*datapos || **datapos == '\0') return nullptr;
  char* start = *datapos;
  if (char* tab = std::strchr(start, '\t')) {
    *tab = '\0';
    *datapos = tab + 1;
  } else {
    *datapos = start + std::strlen(start);
  }
  return start;
}

// Takes off the last character whatever it is, so it suits only text known to end in one that is
// not wanted. Null and empty strings are left alone.
void chop(char* strng) {
  if (!strng) return;
  const std::size_t n = std::strlen(strng);
  if (n > 0) strng[n - 1] = '\0';
}

// Reads records of four commands, from:, to:, factor: and lags:, which must come in this order.
// Reading stops at the first error, but records completed before it are already in the nodes'
// chains and stay there. A file that is missing or could not be opened gives true.
bool ReadGWScratch(Model* mi, const std::string& fileName, bool IsPump, ScratchImportLog* log) {
  const FileContext c{mi, fileName, log};
  std::ifstream in;
  if (OpenScratch(c, in) != Opened::Yes) return true;
  // The file belongs to no single object, hence the empty name and the kind -1.
  NoteRead(log, c.file, "", false, -1);
  const F::Range& percentRange = F::RangeOf(IsPump ? "/nodes/*/pumpLagi/*/percent" : "/nodes/*/infLagi/*/percent");
  const F::Range& lagRange =
      F::RangeOf(IsPump ? "/nodes/*/pumpLagi/*/lagInfoData/*" : "/nodes/*/infLagi/*/lagInfoData/*");

  enum class State { ExpectFrom, ExpectTo, ExpectFactor, ExpectLags, AfterLags };
  State state = State::ExpectFrom;
  Node* from = nullptr;
  Node* to = nullptr;
  float factor = 0;
  LagInfo* record = nullptr;
  std::size_t lags = 0;
  long lineNo = 0;
  std::string line;
  std::vector<char> buf;
  for (;;) {
    bool ended = false;
    ++lineNo;
    if (!ReadLine(in, line, kLagLineMax, ended)) {
      LagFileProblem(c, lineNo, ("the line is longer than " + std::to_string(kLagLineMax) + " characters").c_str());
      return false;
    }
    if (ended) break;
    if (line.empty()) continue;  // the format has none; a blank line carries nothing
    // A writable copy is made for each line, because GetNextData puts terminators into it. The
    // fields are valid only until the next line.
    buf.assign(line.begin(), line.end());
    buf.push_back('\0');
    char* pos = buf.data();
    const char* cmd = GetNextData(&pos);
    if (!cmd) continue;
    auto number = [&](const char* field, float& v) {
      if (field && ParseFloat(field, v)) return true;
      const std::string text = Shown(field ? field : "") + " is not a number";
      LagFileProblem(c, lineNo, text.c_str());
      return false;
    };
    if (std::strcmp(cmd, kLagFrom) == 0) {
      // A record may begin at the start of the file or once the one before it has its lags, so no
      // record can be left half done.
      if (state != State::ExpectFrom && state != State::AfterLags) {
        LagFileProblem(c, lineNo, "from: unexpected");
        return false;
      }
      const char* name = GetNextData(&pos);
      from = mi->FindNode(name ? name : "", true);
      if (!from) {
        LagFileProblem(c, lineNo, "Could not find node");
        return false;
      }
      if (from->NodeType() != NodeTypes::Demand) {
        LagFileProblem(c, lineNo, "Node is not a demand");
        return false;
      }
      state = State::ExpectTo;
    } else if (std::strcmp(cmd, kLagTo) == 0) {
      if (state != State::ExpectTo) {
        LagFileProblem(c, lineNo, "to: unexpected");
        return false;
      }
      const char* name = GetNextData(&pos);
      to = mi->FindNode(name ? name : "", true);
      if (!to) {
        LagFileProblem(c, lineNo, "Could not find node");
        return false;
      }
      state = State::ExpectFactor;
    } else if (std::strcmp(cmd, kLagFactor) == 0) {
      if (state != State::ExpectFactor) {
        LagFileProblem(c, lineNo, "factor: unexpected");
        return false;
      }
      if (!number(GetNextData(&pos), factor)) return false;
      // Negative factors are reduced to zero with a warning and reading goes on. After that only
      // the upper bound is left to check.
      if (factor < 0) {
        LagFileProblem(c, lineNo, "factor cannot be negative", false);
        factor = 0;
      }
      if (factor > percentRange.hi) {
        const std::string text = Msg::OutOfRange(FormatNumber(factor), RangeText(percentRange)) + " for the factor";
        LagFileProblem(c, lineNo, text.c_str());
        return false;
      }
      state = State::ExpectLags;
    } else if (std::strcmp(cmd, kLagLags) == 0) {
      // Further lags: lines may follow the first one and continue the same record, so a long list
      // can be spread over several lines.
      if (state != State::ExpectLags && state != State::AfterLags) {
        LagFileProblem(c, lineNo, "lags: unexpected");
        return false;
      }
      // Only the first lags: line of a record creates it. On a continuation line record and lags
      // keep their values, so the new lags follow the earlier ones.
      if (state == State::ExpectLags) {
        record = new LagInfo();
        record->location = to;
        record->percent = factor;
        SetLagCount(*record, kLagRecordCount);
        LagInfo*& head = LagChain(*from->m, IsPump);
        // From here the chain holds the record, even if one of its lags turns out to be bad.
        // Records already in the chain are kept, so reading the same file twice adds its records
        // twice.
        if (head) head->Add(record);
        else head = record;
        lags = 0;
      }
      while (const char* field = GetNextData(&pos)) {
        float v = 0;
        if (!number(field, v)) return false;
        if (v < 0) {
          LagFileProblem(c, lineNo, "lag cannot be negative", false);
          v = 0;
        }
        // Counts over all lags: lines of the record, not per line, and stops before the store
        // below would run past the vector.
        if (lags == kLagRecordValues) {
          LagFileProblem(c, lineNo, ("more than " + std::to_string(kLagRecordValues) + " lags in one record").c_str());
          return false;
        }
        if (v > lagRange.hi) {
          const std::string text = Msg::OutOfRange(FormatNumber(v), RangeText(lagRange)) + " for a lag";
          LagFileProblem(c, lineNo, text.c_str());
          return false;
        }
        record->lagInfoData[lags++] = v;
      }
      state = State::AfterLags;
    } else {
      LagFileProblem(c, lineNo, "Unknown command\n");
      return false;
    }
  }
  // A record cut short would otherwise vanish without a word.
  if (state != State::ExpectFrom && state != State::AfterLags) {
    // The counter has already moved on to the line that was not there, so one less is the last
    // line read.
    LagFileProblem(c, lineNo - 1, "the file ends inside a record (it needs from:, to:, factor: and lags:)");
    return false;
  }
  return true;
}

bool ReadInfilScratch(Model* mi, const std::string& path, ScratchImportLog* log) {
  // The path is put in front as it stands, so a folder has to come with its closing slash.
  return ReadGWScratch(mi, path + "iform.dat", false, log);
}

bool ReadPumpScratch(Model* mi, const std::string& path, ScratchImportLog* log) {
  return ReadGWScratch(mi, path + "pform.dat", true, log);
}

bool WriteGWScratchFile(Model* mi, const std::string& fileName, std::int32_t type) {
  std::vector<Node*> nodes;
  // The run-time list is used when it has been filled; otherwise the nodes are taken from the
  // model's own chain.
  if (mi->mInfo && mi->mInfo->realNodesListLen > 0) {
    for (int i = 0; i < mi->mInfo->realNodesListLen; ++i) nodes.push_back(mi->mInfo->realNodesList[static_cast<std::size_t>(i)]);
  } else {
    for (Node* n = mi->firstNode; n; n = n->next) nodes.push_back(n);
  }
  // A name with a tab or a line end would read back as other fields or lines.
  auto writable = [](const std::string& s) { return s.find_first_of("\t\r\n") == std::string::npos; };
  // A first pass that only checks. Opening the file with "w" empties it, so all reasons to refuse
  // are looked for before that, and a refused export leaves an existing file alone.
  for (Node* n : nodes) {
    if (!n->m) continue;
    for (const LagInfo* e = type == 0 ? n->m->pumpLagi : n->m->infLagi; e; e = e->next) {
      // A record without a location has no to: line to write. It is left out in both passes, so
      // its count and names are not checked either.
      if (!e->location) continue;
      if (e->numLags < 0 || e->numLags > kMaxLagFactors) {
        mi->FireOnError(fileName + ": a lag record of node " + Msg::Quoted(n->name) + " has " + std::to_string(e->numLags) +
                        " lags; a record holds 0 to " + std::to_string(kMaxLagFactors));
        return false;
      }
      if (!writable(n->name) || !writable(e->location->name)) {
        mi->FireOnError(fileName + ": the node name " + Msg::Quoted(!writable(n->name) ? n->name : e->location->name) +
                        " holds a tab or a line end, which a lag file cannot hold");
        return false;
      }
    }
  }
  std::FILE* f = std::fopen(fileName.c_str(), "w");
  if (!f) return false;
  for (Node* n : nodes) {
    if (!n->m) continue;
    for (const LagInfo* e = type == 0 ? n->m->pumpLagi : n->m->infLagi; e; e = e->next) {
      if (!e->location) continue;
      std::fprintf(f, "from:\t%s\n", n->name.c_str());
      std::fprintf(f, "to:\t%s\n", e->location->name.c_str());
      // Six decimals are written, so finer digits are lost on the way back: 0.1234567 returns as
      // 0.123457.
      std::fprintf(f, "factor:\t%f\n", static_cast<double>(e->percent));
      std::fputs("lags:", f);
      for (std::int32_t k = 0; k < e->numLags; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // The vector can be shorter than numLags. The missing entries are written as zeros, so the
        // line always holds numLags values.
        std::fprintf(f, "\t%f", static_cast<double>(i < e->lagInfoData.size() ? e->lagInfoData[i] : 0.0f));
      }
      std::fputs("\n", f);
    }
  }
  const bool good = !std::ferror(f);
  // The close is part of the test, since buffered data may not reach the disk until then. ferror
  // has to be asked before, because the stream is gone afterwards.
  return std::fclose(f) == 0 && good;
}

bool ImportADAFile(Model* mi, const std::string& file) {
  if (file.find('.') == std::string::npos) {
    mi->FireOnError("bad file: " + file);
    return true;
  }
  mi->FireOnError("don't know this file type: " + file);
  return false;
}

bool ImportADA(Model* mi, const std::string& fileOrDirectory, ScratchImportLog* log) {
  const std::size_t slash = fileOrDirectory.find_last_of('/');
  // A path without a directory part names a file in the current directory.
  const std::string dir = slash == std::string::npos ? "." : fileOrDirectory.substr(0, slash);
  // Always ends in a slash: run/a.ada gives run/, a plain a.ada gives ./ and /a.ada gives /. The
  // last part of the path is dropped, so a folder has to be given with its closing slash.
  const std::string base = dir.empty() ? "/" : dir + "/";

  // The objects whose files are read, with the name their files have. Two objects of one kind
  // whose files have the same name ("North/Fork" and "North_Fork", "Lake.2" and "Lake.3") would
  // both take the same data: such files are reported and neither object reads them.
  struct Owner {
    Node* node = nullptr;
    Link* link = nullptr;
    std::string stem;
    std::vector<int> kinds;
  };
  std::vector<Owner> owners;
  for (Node* n = mi->firstNode; n; n = n->next) {
    if (n->name.empty()) continue;
    const NodeTypes type = n->NodeType();
    // A demand node reads a demand series where any other node reads an inflow series. Reservoirs
    // get three more series below, and the remaining kinds apply to all node types.
    std::vector<int> kinds{type == NodeTypes::Demand ? kScratchDemand : kScratchInflow};
    if (type == NodeTypes::Reservoir) kinds.insert(kinds.end(), {kScratchEvaporation, kScratchGeneratingHours, kScratchTarget});
    kinds.push_back(kScratchPriority);
    for (int k = kScratchPartialFlows; k <= kScratchDst; ++k) kinds.push_back(k);
    owners.push_back({n, nullptr, ScratchNodeFileStem(n->name), std::move(kinds)});
  }
  for (Link* l = mi->firstLink; l; l = l->next) {
    // Links numbered above real_links are passed over, as are links without a name.
    if (l->name.empty() || l->number > mi->real_links) continue;
    owners.push_back({nullptr, l, ScratchFileStem(l->name), {kScratchLinkMin, kScratchLinkMax, kScratchLinkCost}});
  }
  // The key holds the link flag as well, so a node and a link with the same stem do not count as
  // sharing. The map keeps pointers into owners, which must not grow from here on.
  std::map<std::pair<bool, std::string>, std::vector<const Owner*>> byStem;
  for (const Owner& r : owners) byStem[{r.link != nullptr, r.stem}].push_back(&r);

  auto who = [](const Owner& r) { return std::string(r.link ? "link " : "node ") + Msg::Quoted(r.link ? r.link->name : r.node->name); };
  for (const auto& [key, sharing] : byStem) {
    if (sharing.size() < 2) continue;
    std::string names;
    for (std::size_t k = 0; k < sharing.size(); ++k)
      names += (k == 0 ? "" : k + 1 == sharing.size() ? " and " : ", ") + who(*sharing[k]);
    // The sharing nodes can differ in type and so in kinds. The set joins them, so each shared
    // file is looked at once.
    std::set<int> kinds;
    for (const Owner* r : sharing) kinds.insert(r->kinds.begin(), r->kinds.end());
    for (int k : kinds) {
      const FileContext c{mi, base + key.second + "." + kExtensions[k], log};
      std::error_code ec;
      // Files that do not exist cause no conflict, so objects with equal stems bring a message
      // only for files actually there.
      if (fs::symlink_status(c.file, ec).type() == fs::file_type::not_found) continue;
      c.Report(0, names + (sharing.size() == 2 ? " both" : " all") +
                      " have this file; none of them reads it (rename them so that their files differ)");
    }
  }

  for (const Owner& r : owners) {
    const std::string& name = r.link ? r.link->name : r.node->name;
    if (ScratchFileStem(name) != name) {
      mi->FireOnMessage(Msg::Quoted(name) + " is no file name; its scratch files are read as " + Msg::Quoted(r.stem) + ".*");
      if (log) log->renamed.push_back({name, r.stem});
    }
    // Left out for all kinds, not just for the files found above: an object that shares its stem
    // reads nothing of its own.
    if (byStem[{r.link != nullptr, r.stem}].size() > 1) continue;
    for (int k : r.kinds) {
      // The closing dot makes ReplaceExtension append to the stem. Without it a stem that holds a
      // dot would lose the part after it.
      if (r.node) ReadScratchFile(mi, base + r.stem + ".", r.node, k, log);
      else ReadScratchFileLink(mi, base + r.stem, r.link, k, log);
    }
  }
  // Comes after the single files, so its records are added behind a first lag record that those
  // may have created. The result is not used here; problems are found in the log and the events.
  ReadGWScratch(mi, base + "pform.dat", true, log);
  return true;
}

}  // namespace Kwe::Fluvix::FluvixModel
