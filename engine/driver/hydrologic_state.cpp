/*
 * Turns the water held by each table's reservoirs into a state number, then copies it to the
 * reservoirs, demands and owner links that name the table. The number lives in the table's
 * StateLevelIndex, which the copying functions only read, so the tables must be computed first. It
 * also serves as the previous state in the next computation.
 */
#include "engine/driver/hydrologic_state.h"

namespace Kwe::Fluvix::FluvixModel {

namespace {

// The table a record refers to by its 1-based number, or null when out of range.
const HydrologicStateTable* TableOf(const Model* mi, int oneBased) {
  if (oneBased < 1 || oneBased > static_cast<int>(mi->HydStateTables.size())) return nullptr;
  return &mi->HydStateTables[static_cast<std::size_t>(oneBased - 1)];
}


}  // namespace

int HydStateFromFraction(const HydrologicStateTable& t, int column, float fraction, int previous) {
  // With b bounds the states run from 0 to b: bounds 0.3 and 0.6 send 0.2 to state 0, both 0.5 and
  // 0.6 to 1, and 0.7 to 2.
  const int b = t.NumHydBounds();
  if (b == 0 || column < 0 || column >= t.hydBounds.Cols()) return 0;
  if (fraction < t.hydBounds(0, column)) return 0;
  if (fraction > t.hydBounds(b - 1, column)) return b;
  for (int k = 0; k + 1 < b; ++k) {
    const float lo = t.hydBounds(k, column);
    if (lo < 0) return 0;
    if (lo < fraction && fraction <= t.hydBounds(k + 1, column)) return k + 1;
  }
  return previous;
}

void SetHydTableIndex(Model* mi) {
  const int step = mi->mInfo->CurrentModelTimeStepIndex;
  const Date d = mi->TimeStepManager->Index2Date(step, TypeIndexes::ModelIndex);
  for (HydrologicStateTable& t : mi->HydStateTables) {
    const int column = t.hydDates.Count() > 1 ? t.HydTableDateIndex(d) : 0;
    std::int64_t capacity = 0;
    std::int64_t amount = 0;
    for (const Node* r : t.Reservoirs) {
      if (!r) continue;
      capacity += r->m->max_volume;
      amount += r->mnInfo ? r->mnInfo->start : 0;
      // A forecast counts only when it has a row for this step; capacity stays as it is, so the
      // fraction can pass 1.
      if (r->mnInfo && !r->mnInfo->forcast.empty() && step < r->mnInfo->forcast.Rows())
        amount += r->mnInfo->forcast(step, 0);
    }
    // Zero capacity, as with an empty reservoir list, gives state 0 and avoids dividing by zero.
    if (capacity == 0) {
      t.StateLevelIndex = 0;
      continue;
    }
    const float fraction = static_cast<float>(amount) / static_cast<float>(capacity);
    t.StateLevelIndex = HydStateFromFraction(t, column, fraction, t.StateLevelIndex);
  }
}

void SetNodeHydStateIndex(Model* mi, Node* n) {
  const HydrologicStateTable* t = TableOf(mi, n->m->hydTable);
  n->mnInfo->hydStateIndex = t ? t->StateLevelIndex : 0;
}

void SetResNodeHydStateIndex(Model* mi) {
  for (Node* n : mi->mInfo->resList) SetNodeHydStateIndex(mi, n);
}

void SetDemandNodeHydStateIndex(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.demListLen; ++i) SetNodeHydStateIndex(mi, info.demList[i]);
}

void SetOwnerLinksHydStateIndex(Model* mi) {
  MinfoStr& info = *mi->mInfo;
  for (int i = 0; i < info.ownerListLen; ++i) {
    Link* l = info.ownerList[i];
    const HydrologicStateTable* t = TableOf(mi, l->m->hydTable);
    l->mrlInfo->hydStateIndex = t ? t->StateLevelIndex : 0;
  }
}

void TimeStepInit(Model* mi) {
  SetHydTableIndex(mi);
  SetOwnerLinksHydStateIndex(mi);
  SetDemandNodeHydStateIndex(mi);
  SetResNodeHydStateIndex(mi);
}

}  // namespace Kwe::Fluvix::FluvixModel
