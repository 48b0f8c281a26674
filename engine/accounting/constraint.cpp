/*
 * Divides a whole amount of water over a linked list of recipient records, by weight or by
 * priority, and recycles the nodes this takes. Callers build a list with fake_alloc_diststr, run
 * one routine, read the results and return the records with fake_free_diststr. The proportional
 * routine spreads the amount in passes, moves what full records refuse to the others, then settles
 * fractions through GiveRoundingUnits. The priority routines loop over NextByPriority and Serve;
 * the summation ones first narrow a share to the room left by a DistConstraint chain. The free
 * lists come from the current run's DistributionPools, looked up afresh on each call.
 */
#include "engine/accounting/constraint.h"

#include <iostream>
#include <limits>
#include <locale>
#include <new>
#include <sstream>
#include <string>

#include "engine/context/run_context.h"
#include "engine/accounting/distribution_messages.h"
#include "libfluvix/common/fluvix_exception.h"
#include "libfluvix/common/saturate.h"
#include "libfluvix/model/debug_line.h"

namespace Kwe::Fluvix::FluvixModel {

namespace Msg = DistributionMessages;

namespace {

using i64 = std::int64_t;

constexpr int kPoolRefill = 75;
constexpr int kMemberRefill = 9;
constexpr int kMemberInitialize = 5;
constexpr int kMaxPasses = 50;
// Ranks at or above this value are never served by the priority routines.
constexpr std::int32_t kNoPriority = 9999999;

std::int32_t Clamp32(i64 v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Widened before negating, because the lowest int32 has no positive counterpart; it saturates to
// the highest one.
std::int32_t Negate(std::int32_t v) { return Clamp32(-static_cast<i64>(v)); }

// Puts the k-th value in place of each {k}. The inserted digits hold no braces, so searching again
// from the start of the text comes to an end.
std::string Format(const char* text, std::initializer_list<i64> values) {
  std::string out(text);
  int k = 0;
  for (i64 v : values) {
    const std::string key = "{" + std::to_string(k++) + "}";
    for (auto pos = out.find(key); pos != std::string::npos; pos = out.find(key)) out.replace(pos, key.size(), std::to_string(v));
  }
  return out;
}

void Report(const std::string& s) { Model::FireOnErrorGlobal(s); }

[[noreturn]] void ReportAndThrow(const char* text) {
  Report(text);
  throw FluvixException(text);
}

template <class T>
void FreeChain(T*& head, std::int64_t& count) {
  while (head) {
    T* n = head->next;
    delete head;
    head = n;
  }
  count = 0;
}

void FillHeap(DistributionPools& p, int n) {
  for (int i = 0; i < n; ++i) {
    auto* node = new constraintliststr();
    ++p.createdMemberNodes;
    node->next = p.heap;
    p.heap = node;
    ++p.heapCount;
  }
}

// Leaves list null, so a second call on the same list does nothing. distItem is cleared so that a
// pooled node keeps no pointer to a caller's record.
void ReturnMembers(constraintliststr*& list) {
  DistributionPools& p = DistributionPools::ProcessWide();
  while (list) {
    constraintliststr* n = list;
    list = n->next;
    n->distItem = nullptr;
    n->next = p.heap;
    p.heap = n;
    ++p.heapCount;
  }
}

// Membership is by address: two records for the same link or node count as different members.
bool InMembers(const constraintliststr* list, const diststr* d) {
  for (; list; list = list->next)
    if (list->distItem == d) return true;
  return false;
}

void ReportBadBounds(const diststr* list, const char* text) {
  for (const diststr* d = list; d; d = d->next)
    if (d->constraintHi < d->constraintLo) Report(text);
}

// The records the priority routines may serve next: the smallest extra, the first in list order on
// a tie.
diststr* NextByPriority(diststr* list, bool summation) {
  diststr* best = nullptr;
  for (diststr* d = list; d; d = d->next) {
    // A nonzero share marks a record as already served, so stale results in returnValWhole would
    // keep it from being picked. A zero upper bound could take nothing and would be picked without
    // end.
    if (d->extra >= kNoPriority || d->returnValWhole != 0 || d->constraintHi == 0) continue;
    // Under constraints a record may be served with 0, which returnValWhole can't tell from not
    // served; the flag can.
    if (summation && d->remove_from_consideration != 0) continue;
    if (!best || d->extra < best->extra) best = d;
  }
  return best;
}

// Serves d with share out of what is left, d receiving only the rest when share exceeds it.
void Serve(diststr* d, i64 share, i64& left) {
  // With 30 left and a share of 50, left drops to -20, got becomes 30 and left is set back to 0.
  left -= share;
  i64 got = share;
  if (left < 0) {
    got += left;
    left = 0;
  }
  d->returnValWhole = Clamp32(got);
}

// A negative amount throws and a zero amount skips the bounds check. Crossed bounds are only
// reported, and the distribution still goes ahead.
void CheckSummationInput(std::int32_t plusAmount, std::int32_t minusAmount, const diststr* list, const char* badNumbers) {
  if (plusAmount < minusAmount) ReportAndThrow(badNumbers);
  if (plusAmount == minusAmount) return;
  for (const diststr* d = list; d; d = d->next) {
    if (d->constraintHi >= d->constraintLo) continue;
    Report(Msg::kBadBoundsSummation);
    if (d->referencePtr) DebugLine() << "link " << d->referencePtr->number << '\n';
    else if (d->referencePtrN) DebugLine() << "node " << d->referencePtrN->number << '\n';
  }
}

// The largest-remainder step of the proportional routine: the n records of the highest key
// returnValFrac + biasFrac get one more unit. Scanning in list order, a record enters only with a
// key strictly above the smallest candidate key, and pushes out the latest-visited candidate of
// that key, so the result is the n highest keys with ties to the record nearer the head. Returns
// how many units it gave (fewer than n when fewer records have room).
i64 GiveRoundingUnits(diststr* list, i64 n) {
  if (n <= 0) return 0;
  // Holds at most n candidates. Being newest first, the first smallest key met in a scan belongs
  // to the record visited last, which is the one to give way on a tie.
  sortstr* cand = nullptr;  // newest first
  i64 count = 0;
  for (diststr* d = list; d; d = d->next) {
    // A record at its upper bound has no room for the unit.
    if (d->returnValWhole >= d->constraintHi) continue;
    const float key = d->returnValFrac + d->biasFrac;
    if (count < n) {
      push_alloc_sorted(cand, key);
      cand->ptr = d;
      ++count;
      continue;
    }
    sortstr* low = cand;
    sortstr* lowPrev = nullptr;
    for (sortstr *s = cand, *prev = nullptr; s; prev = s, s = s->next)
      if (s->value < low->value) {
        low = s;
        lowPrev = prev;
      }
    // An equal key doesn't enter, so the record nearer the head keeps its place. With n = 1 and
    // keys 0.3, 0.7, 0.7, the second record replaces the first and the third is turned away.
    if (!(key > low->value)) continue;
    // A candidate inside the list is unlinked by hand, since pop_alloc_sorted can only take the
    // head.
    if (lowPrev) {
      lowPrev->next = low->next;
      low->next = nullptr;
      sortstrPush(low);
    } else {
      pop_alloc_sorted(&cand);
    }
    push_alloc_sorted(cand, key);
    cand->ptr = d;
  }
  for (sortstr* s = cand; s; s = s->next) {
    diststr* d = s->ptr;
    d->returnValWhole += 1;
    // The unit given is charged against the key, so a key of 0.7 leaves -0.3 to carry over.
    d->returnValFrac = d->returnValFrac + d->biasFrac - 1.0f;
    if (d->returnValWhole == d->constraintHi) d->returnValFrac = 0;
  }
  // The call does the work: each test returns one candidate to the pool, and the result turns 0
  // once the list is empty, also when it was empty from the start.
  while (pop_alloc_sorted(&cand) != 0) {
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pools

DistributionPools& DistributionPools::ProcessWide() {
  return RunContext::Current().Get<DistributionPools>(RunSlot::Distribution);
}

DistributionPools& DistributionPools::Of(const Model* mi) {
  return RunContext::Of(mi).Get<DistributionPools>(RunSlot::Distribution);
}

// Only free nodes can be reached from here; records still in a caller's list are not deleted.
DistributionPools::~DistributionPools() {
  FreeChain(freeListDistStr, freeDistStrCount);
  FreeChain(freeListSortStr, freeSortStrCount);
  FreeChain(heap, heapCount);
}

DistributionRunScope::DistributionRunScope(const Model* mi) : previous_(DistributionPools::ProcessWide().runModel) {
  DistributionPools::ProcessWide().runModel = mi;
}

// Looks the pools up again instead of keeping a reference, so the scope has to end under the same
// run context in which it began. Nested scopes unwind to the outer model.
DistributionRunScope::~DistributionRunScope() { DistributionPools::ProcessWide().runModel = previous_; }

namespace {

// Both pools are singly linked free lists that grow by one new record when empty.
template <class R>
R* PopFrom(R*& freeList, std::int64_t& freeCount, std::int64_t& created) {
  // Only a new record is sure to have its fields at their defaults; a recycled one keeps
  // everything but next as it was when pushed.
  if (!freeList) {
    ++created;
    return new R();
  }
  R* r = freeList;
  freeList = r->next;
  --freeCount;
  r->next = nullptr;
  return r;
}

// Overwrites next, so the caller must have unlinked the record first, and must push it only once:
// a second push would tie the free list into a loop.
template <class R>
void PushOnto(R* r, R*& freeList, std::int64_t& freeCount) {
  if (!r) return;
  r->next = freeList;
  freeList = r;
  ++freeCount;
}

// Empties a pool and fills it with kPoolRefill new records.
template <class R>
void Refill(R*& freeList, std::int64_t& freeCount, std::int64_t& created) {
  // Records held by callers survive this and join the new list when pushed, so the free list can
  // grow past kPoolRefill.
  FreeChain(freeList, freeCount);
  for (int i = 0; i < kPoolRefill; ++i) {
    PushOnto(new R(), freeList, freeCount);
    ++created;
  }
}

}  // namespace

void diststrInit() {
  DistributionPools& p = DistributionPools::ProcessWide();
  Refill(p.freeListDistStr, p.freeDistStrCount, p.createdDistStr);
}

void sortstrInit() {
  DistributionPools& p = DistributionPools::ProcessWide();
  Refill(p.freeListSortStr, p.freeSortStrCount, p.createdSortStr);
}

void diststrFree() {
  DistributionPools& p = DistributionPools::ProcessWide();
  FreeChain(p.freeListDistStr, p.freeDistStrCount);
}

void sortstrFree() {
  DistributionPools& p = DistributionPools::ProcessWide();
  FreeChain(p.freeListSortStr, p.freeSortStrCount);
}

diststr* diststrPop() {
  DistributionPools& p = DistributionPools::ProcessWide();
  return PopFrom(p.freeListDistStr, p.freeDistStrCount, p.createdDistStr);
}

void diststrPush(diststr* d) {
  DistributionPools& p = DistributionPools::ProcessWide();
  PushOnto(d, p.freeListDistStr, p.freeDistStrCount);
}

sortstr* sortstrPop() {
  DistributionPools& p = DistributionPools::ProcessWide();
  return PopFrom(p.freeListSortStr, p.freeSortStrCount, p.createdSortStr);
}

void sortstrPush(sortstr* s) {
  DistributionPools& p = DistributionPools::ProcessWide();
  PushOnto(s, p.freeListSortStr, p.freeSortStrCount);
}

// The results are not reset here; they are zero because new records start that way and
// fake_free_diststr clears them. A record returned directly through diststrPush would bring its
// old share along, and DistributeByPriority would take it as already served.
void fake_alloc_diststr(diststr*& list, std::int32_t proportion, std::int32_t lo, std::int32_t hi) {
  diststr* d = diststrPop();
  d->extra = proportion;
  d->constraintLo = lo;
  d->constraintHi = hi;
  d->remove_from_consideration = 0;
  d->next = list;
  list = d;
}

void fake_free_diststr(diststr*& list) {
  diststr* d = list;
  if (!d) return;
  list = d->next;
  d->biasFrac = 0;
  d->returnValWhole = 0;
  d->returnValFrac = 0;
  diststrPush(d);
}

void push_alloc_sorted(sortstr*& head, float value) {
  sortstr* s = nullptr;
  try {
    // Running out of memory becomes a reported FluvixException, and head is still unchanged at
    // that point.
    s = sortstrPop();
  } catch (const std::bad_alloc&) {
    ReportAndThrow(Msg::kSortAllocFailed);
  }
  s->value = value;
  s->ptr = nullptr;
  s->next = head;
  head = s;
}

std::int32_t pop_alloc_sorted(sortstr** head) {
  if (!head) {
    Report(Msg::kPopNullHead);
    return 0;
  }
  sortstr* s = *head;
  // The head moves on before the push, because sortstrPush overwrites the next pointer of the
  // record.
  if (s) {
    *head = s->next;
    s->ptr = nullptr;
    sortstrPush(s);
  }
  return *head ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Summation constraints

DistConstraint::DistConstraint() {
  DistributionPools& p = DistributionPools::ProcessWide();
  if (!p.heap) FillHeap(p, kMemberRefill);
}

DistConstraint::~DistConstraint() { DeleteAllMembers(); }

void DistConstraint::AddMember() { AddMemberGen(member); }
void DistConstraint::AddMemberCharge() { AddMemberGen(memberCharge); }
void DistConstraint::AddMemberCredit() { AddMemberGen(memberCredit); }

// The new node has no distItem yet. The caller must set it before distributing, as the summation
// routines read the share of each member through it without a null check.
void DistConstraint::AddMemberGen(constraintliststr*& list) {
  DistributionPools& p = DistributionPools::ProcessWide();
  if (!p.heap) FillHeap(p, kMemberRefill);
  constraintliststr* n = p.heap;
  p.heap = n->next;
  --p.heapCount;
  n->distItem = nullptr;
  n->next = list;
  list = n;
}

// Gives back the nodes only; the records they point to stay with the caller. The heads end up
// null, so the destructor may run after an explicit call.
void DistConstraint::DeleteAllMembers() {
  ReturnMembers(member);
  ReturnMembers(memberCharge);
  ReturnMembers(memberCredit);
}

// Drops the free nodes only; those sitting in live constraints are untouched and come back to the
// new heap later.
void DistConstraint::Initialize() {
  DistributionPools& p = DistributionPools::ProcessWide();
  FreeChain(p.heap, p.heapCount);
  FillHeap(p, kMemberInitialize);
}

void DistConstraint::CleanUp() {
  DistributionPools& p = DistributionPools::ProcessWide();
  FreeChain(p.heap, p.heapCount);
}

// ---------------------------------------------------------------------------------------------
// Distribution routines

void DistributeProportional(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList, bool distErrorIgnore) {
  if (!distList) throw FluvixException(Msg::kNullList);
  const std::int32_t amount = Clamp32(static_cast<i64>(plusAmount) - minusAmount);
  float left = static_cast<float>(amount);
  // Crossed bounds are reported but don't stop the work. A removal is checked in the mirrored call
  // below, where the amount is positive.
  if (left > 0) ReportBadBounds(distList, Msg::kBadBoundsProportional);

  i64 weight = 0;
  for (const diststr* d = distList; d; d = d->next) weight += d->extra;
  // The equal split sets each weight to 5 and calls back here; the list isn't empty, so the sum is
  // then above 0 and the detour happens once.
  if (weight == 0) {
    DistributeEqualAmounts(plusAmount, minusAmount, distList, distErrorIgnore);
    return;
  }

  if (left < 0) {
    // A removal is the mirror image of a gain: negated bounds and bias, shares negated back.
    for (diststr* d = distList; d; d = d->next) {
      d->biasFrac = -d->biasFrac;
      const std::int32_t lo = d->constraintLo;
      d->constraintLo = Negate(d->constraintHi);
      d->constraintHi = Negate(lo);
    }
    // Swapping the amounts makes the difference positive. For a removal of 10 with bounds -8 to 0,
    // the record enters this call with 0 to 8, gets at most 8, and leaves with at least -8 and its
    // old bounds.
    DistributeProportional(minusAmount, plusAmount, distList, distErrorIgnore);
    for (diststr* d = distList; d; d = d->next) {
      d->returnValWhole = Negate(d->returnValWhole);
      d->returnValFrac = -d->returnValFrac;
      const std::int32_t lo = d->constraintLo;
      d->constraintLo = Negate(d->constraintHi);
      d->constraintHi = Negate(lo);
    }
    return;
  }

  if (left == 0) {
    for (diststr* d = distList; d; d = d->next) d->returnValWhole = 0;
    return;
  }

  const float tolerance = static_cast<float>(amount) / 1000.0f;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (weight == 0) {
      // Every record is at its upper bound.
      if (left > tolerance && !distErrorIgnore) {
        std::ostringstream excess;
        // Keeps the number in the message free of the global locale's separators and decimal sign.
        excess.imbue(std::locale::classic());
        excess << Msg::kUnableExcess << left;
        Report(excess.str());
        Report(Format(Msg::kDistribution, {plusAmount, minusAmount}));
        if (left > 5000) {
          for (const diststr* d = distList; d; d = d->next) {
            // A record with a link is listed as a link even if it also has a node; one with
            // neither is listed as link 0.
            const char* text = d->referencePtr || !d->referencePtrN ? Msg::kRecordLink : Msg::kRecordNode;
            const i64 number = d->referencePtr ? d->referencePtr->number : d->referencePtrN ? d->referencePtrN->number : 0;
            Report(Format(text, {number, d->constraintLo, d->constraintHi}));
          }
          ReportAndThrow(Msg::kUnable);
        }
      }
      break;
    }
    // The passes go on while water is left: each one either places all of it or fills a record,
    // so they end within one pass more than the records. Stopping on a small leftover would drop
    // it, and all of an amount under 3 units split over weights above 1000.
    if (!(left > 0)) break;
    const float share = left / static_cast<float>(weight);
    // Both are rebuilt during the pass: left gathers what full records refuse, weight the weights
    // of those that can still take water. For 100 units, weights 1, 1, 2 and upper bounds 10, 100,
    // 100, the first pass offers 25, 25, 50 and gets 15 back; the second splits it 5 and 10,
    // giving 10, 30 and 60.
    left = 0;
    weight = 0;
    for (diststr* d = distList; d; d = d->next) {
      if (d->extra <= 0) continue;
      const float add = static_cast<float>(d->extra) * share;
      // During the passes returnValFrac holds the whole share so far, not a fraction, so it has to
      // be 0 when the routine starts.
      const float reached = d->returnValFrac + add;
      const float hi = static_cast<float>(d->constraintHi);
      if (reached > hi) {
        left += reached - hi;
        d->returnValFrac = hi;
        // Weight 0 takes the record out of later passes and also tells the rounding step below
        // that it has no fraction to settle.
        d->extra = 0;
      } else {
        d->returnValFrac = reached;
        weight += d->extra;
      }
    }
  }

  // While a weighted record has room, the shares add up to the whole amount: the units the whole
  // parts miss are counted in integers (a sum of single-precision fractions can fall just short
  // of a unit and lose it), and given by largest remainder, more rounds if records run out of room.
  i64 placed = 0;
  bool room = false;
  for (diststr* d = distList; d; d = d->next) {
    d->returnValWhole = SaturatedTruncate(static_cast<double>(d->returnValFrac));
    placed += d->returnValWhole;
    if (d->extra > 0) {
      d->returnValFrac = d->returnValFrac - static_cast<float>(d->returnValWhole);
      room = true;
    } else {
      d->returnValFrac = 0;
    }
  }
  // Without room the shortfall is water that couldn't be placed, not lost fractions, so no units
  // are given. For 10 units over three equal weights with ample bounds, the whole parts are 3
  // each, placed is 9, and the one missing unit goes to the record nearest the head.
  for (i64 units = room ? amount - placed : 0; units > 0;) {
    const i64 given = GiveRoundingUnits(distList, units);
    // A round gives a record at most one unit, so several may be needed; one that gives nothing
    // means that all records are at their bounds, and the loop would never end.
    if (given == 0) break;
    units -= given;
  }
}

// Overwrites the callers' weights. Only their ratio counts, so any equal positive value would
// split alike.
void DistributeEqualAmounts(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList, bool distErrorIgnore) {
  for (diststr* d = distList; d; d = d->next) d->extra = 5;
  DistributeProportional(plusAmount, minusAmount, distList, distErrorIgnore);
}

void DistributeByPriority(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList, bool distErrorIgnore) {
  if (plusAmount < minusAmount) ReportAndThrow(Msg::kBadNumbersPriority);
  if (plusAmount > minusAmount) {
    for (const diststr* d = distList; d; d = d->next) {
      if (d->constraintHi >= d->constraintLo) continue;
      Report(Msg::kBadBoundsPriority);
      DebugLine() << "constraintHi " << d->constraintHi << '\n' << "constraintLo " << d->constraintLo << '\n';
      if (d->referencePtr) {
        DebugLine() << "link " << d->referencePtr->number << '\n';
        const Model* run = DistributionPools::ProcessWide().runModel;
        if (run && run->mInfo)
          DebugLine() << "TimeStepIndex " << run->mInfo->CurrentModelTimeStepIndex << '\n'
                    << "Iteration " << run->mInfo->Iteration << '\n';
      } else if (d->referencePtrN) {
        DebugLine() << "node " << d->referencePtrN->number << '\n';
      }
    }
  }
  i64 left = static_cast<i64>(plusAmount) - minusAmount;
  if (left == 0) {
    for (diststr* d = distList; d; d = d->next) d->returnValWhole = 0;
    return;
  }
  // Ends because each served record gets a nonzero share and is then passed over. For 100 units
  // and two records with upper bounds of 60, the lower rank gets 60 and the other 40.
  while (left != 0) {
    diststr* d = NextByPriority(distList, false);
    if (!d) {
      if (!distErrorIgnore) Report(Format(Msg::kUnablePriority, {left}));
      left = 0;
      break;
    }
    Serve(d, d->constraintHi, left);
  }
}

void DistributeWithSummationConstraints(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList,
                                        DistConstraint* sumConstraints, bool distErrorIgnore) {
  CheckSummationInput(plusAmount, minusAmount, distList, Msg::kBadNumbersSummation);
  for (diststr* d = distList; d; d = d->next) d->returnValWhole = 0;
  i64 left = static_cast<i64>(plusAmount) - minusAmount;
  while (left != 0) {
    diststr* d = NextByPriority(distList, true);
    if (!d) {
      if (!distErrorIgnore) Report(Format(Msg::kUnableSummation, {left}));
      break;
    }
    bool bound = false;
    i64 room = 0;
    // Looks for the tightest room below the record's own bound. With a limit of 50 and 30 already
    // given to other members, a record with constraintHi 40 is held to 20. Its own share is still
    // 0 here, so it doesn't count against itself.
    for (const DistConstraint* c = sumConstraints; c; c = c->GetNext()) {
      if (!InMembers(c->member, d)) continue;
      i64 used = 0;
      for (const constraintliststr* m = c->member; m; m = m->next) used += m->distItem->returnValWhole;
      const i64 r = c->hi - used;
      if (r < d->constraintHi && (!bound || r < room)) {
        bound = true;
        room = r;
      }
    }
    // Set before serving, whatever the share: a record with room 0 keeps returnValWhole at 0 and
    // would otherwise be chosen again for ever.
    d->remove_from_consideration = 1;
    Serve(d, bound ? room : d->constraintHi, left);
  }
}

void DistributeWithSummationConstraintsChloss(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList,
                                              DistConstraint* sumConstraints, bool distErrorIgnore) {
  CheckSummationInput(plusAmount, minusAmount, distList, Msg::kBadNumbersSummationChloss);
  for (diststr* d = distList; d; d = d->next) d->returnValWhole = 0;
  i64 left = static_cast<i64>(plusAmount) - minusAmount;
  while (left != 0) {
    diststr* d = NextByPriority(distList, true);
    if (!d) {
      if (!distErrorIgnore) Report(Format(Msg::kUnableSummation, {left}));
      break;
    }
    bool bound = false;
    std::int32_t minRoom = 0;
    float minFactor = 1;
    for (const DistConstraint* c = sumConstraints; c; c = c->GetNext()) {
      bool member = false;
      float factor = 1;
      if (InMembers(c->member, d)) {
        member = true;
        factor = 1;
      }
      if (InMembers(c->memberCharge, d)) {
        member = true;
        factor = d->lossFactorCharge;
      }
      // The credit list is tested last, so its factor wins if a record is in several lists of one
      // constraint.
      if (InMembers(c->memberCredit, d)) {
        member = true;
        factor = d->lossFactorCredit;
      }
      if (!member) continue;
      // Charge and credit shares are divided by their factors to match the limit's units, so those
      // factors must be set and nonzero for members of these lists. A share of 50 with factor 1.25
      // uses up 40.
      i64 used = 0;
      for (const constraintliststr* m = c->member; m; m = m->next) used += m->distItem->returnValWhole;
      for (const constraintliststr* m = c->memberCharge; m; m = m->next)
        used += SaturatedRoundFloat(static_cast<float>(m->distItem->returnValWhole) / m->distItem->lossFactorCharge);
      for (const constraintliststr* m = c->memberCredit; m; m = m->next)
        used += SaturatedRoundFloat(static_cast<float>(m->distItem->returnValWhole) / m->distItem->lossFactorCredit);
      // An integer already; the rounding only lifts a room below zero by one.
      const std::int32_t room = SaturatedRound(static_cast<double>(c->hi - used));
      if (!bound) {
        if (static_cast<float>(room) * factor < static_cast<float>(d->constraintHi)) {
          bound = true;
          minRoom = room;
          minFactor = factor;
        }
      } else if (room < minRoom) {
        minRoom = room;
        minFactor = factor;
      }
    }
    d->remove_from_consideration = 1;
    i64 share = d->constraintHi;
    if (bound) {
      // Turns the room back into the recipient's units with the factor of the constraint it came
      // from: room 40 with factor 1.25 allows 50. The record's own constraintHi still caps the
      // result.
      const std::int32_t converted = SaturatedRoundFloat(static_cast<float>(minRoom) * minFactor);
      if (converted < share) share = converted;
    }
    Serve(d, share, left);
  }
}

}  // namespace Kwe::Fluvix::FluvixModel
