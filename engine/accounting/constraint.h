#pragma once
// Distribution primitives: splitting an integer amount of water among a few recipients (accounts,
// links, reservoirs), in proportion to weights or in order of priority, within each recipient's
// bounds and, optionally, under limits on the sum of groups of recipients.
//
// Units. Amounts, bounds and shares are int32 in model units (hundredths when Model.accuracy is
// set); weights and priorities are int32; fractions and rounding biases are float (single
// precision, and the arithmetic is done in single precision, so results match to the unit).
//
// Use:
//   diststr* list = nullptr;
//   for (each recipient) {
//     fake_alloc_diststr(list, weightOrPriority, lo, hi);   // pushed at the head
//     list->referencePtr = link;                              // or referencePtrN = node
//     list->biasFrac = carriedFraction;                       // 0 when nothing is carried
//   }
//   DistributeProportional(amount, 0, list, true);
//   for (diststr* d = list; d; d = d->next) use(d->returnValWhole, d->returnValFrac);
//   while (list) fake_free_diststr(list);                     // every record back to the pool
//
// Order. A list runs in the reverse of the order in which recipients were added, and that order
// decides every tie: equal priorities go to the record nearer the head; equal rounding keys give
// the extra unit to the record nearer the head.
//
// Ownership. The records live in the process-wide DistributionPools. A record taken from a pool
// belongs to the caller until the caller gives it back (fake_free_diststr, diststrPush); a list is
// used for one distribution only (the routines consume weights and mark served records). Constraint
// member nodes belong to their DistConstraint and go back to the pool when it is destroyed; they
// only refer to the caller's diststr records. Nothing here is thread-safe: one run at a time.
//
// Errors. Reports go through Model::FireOnErrorGlobal; unrecoverable ones also throw
// FluvixException with the same text. Some diagnostic lines go to standard output.

#include <cstdint>

#include "libfluvix/model/model.h"

namespace Kwe::Fluvix::FluvixModel {

// One recipient of a distribution. Fields keep their order and meaning across every caller.
struct diststr {
  std::int32_t constraintLo = 0;   // lowest share (how far it may go negative in a removal)
  std::int32_t constraintHi = 0;   // highest share
  std::int32_t extra = 0;          // weight (proportional) or priority rank, smaller first (priority)
  float biasFrac = 0;              // rounding bias: usually the fraction carried from last time
  std::int32_t returnValWhole = 0; // result: the share in whole units
  float returnValFrac = 0;         // working value; on return the signed remainder to carry over
  std::int32_t remove_from_consideration = 0;  // set once served under summation constraints
  Node* referencePtrN = nullptr;   // the node the record stands for, or none
  Link* referencePtr = nullptr;    // the link the record stands for, or none
  float lossFactorCharge = 0;      // release -> constraint units, charge-list member (loss variant)
  float lossFactorCredit = 0;      // release -> constraint units, credit-list member (loss variant)
  diststr* next = nullptr;
};

// A rounding candidate: its key and the record it stands for.
struct sortstr {
  float value = 0;
  diststr* ptr = nullptr;
  sortstr* next = nullptr;
};

// A member node of a summation constraint; distItem refers to a record of the caller's list.
struct constraintliststr {
  diststr* distItem = nullptr;
  constraintliststr* next = nullptr;
};

// Every free work record of the distribution routines of a run: the diststr and sortstr records
// not held by any caller and the constraint member nodes not in any constraint. Records held by
// callers are not counted here. The routines below use the ProcessWide() instance.
class DistributionPools {
 public:
  // The pools of the run in progress on the calling thread (outside a run, the thread's own).
  static DistributionPools& ProcessWide();
  // The pools of mi's run (of its last one, after it).
  static DistributionPools& Of(const Model* mi);

  DistributionPools() = default;
  ~DistributionPools();
  DistributionPools(const DistributionPools&) = delete;
  DistributionPools& operator=(const DistributionPools&) = delete;

  diststr* freeListDistStr = nullptr;
  sortstr* freeListSortStr = nullptr;
  constraintliststr* heap = nullptr;  // free member nodes of DistConstraint

  // Lengths of the three free lists, and how many records and nodes were ever created (a
  // distribution that allocates nothing leaves the created counts unchanged).
  std::int64_t freeDistStrCount = 0;
  std::int64_t freeSortStrCount = 0;
  std::int64_t heapCount = 0;
  std::int64_t createdDistStr = 0;
  std::int64_t createdSortStr = 0;
  std::int64_t createdMemberNodes = 0;

  // The model whose run is in progress, if any: the priority routine's bad-bounds lines name its
  // time-step index and iteration. Set through DistributionRunScope.
  const Model* runModel = nullptr;
};

// Marks mi as the model being run for as long as the scope lives (the previous one is restored).
class DistributionRunScope {
 public:
  explicit DistributionRunScope(const Model* mi);
  ~DistributionRunScope();
  DistributionRunScope(const DistributionRunScope&) = delete;
  DistributionRunScope& operator=(const DistributionRunScope&) = delete;

 private:
  const Model* previous_;
};

// Pools. Init gives the pool 75 new records (the free records it held are released); called at
// the start of each run. Free releases every record of the free list (a later Pop creates new
// ones); records held by callers are not touched.
void diststrInit();
void sortstrInit();
void diststrFree();
void sortstrFree();
// The head of the free list, unlinked (next = none), or a new record with every field zero when
// the pool is empty. Pop never fails for want of records.
diststr* diststrPop();
void diststrPush(diststr* d);
sortstr* sortstrPop();
void sortstrPush(sortstr* s);

// Pops a record, sets extra = proportion, constraintLo = lo, constraintHi = hi,
// remove_from_consideration = 0, and pushes it at the head of list. The results and biasFrac are 0
// (fake_free_diststr cleared them); referencePtr/referencePtrN and the loss factors keep what the
// pool held, so the caller sets the references, factors and biasFrac it needs.
void fake_alloc_diststr(diststr*& list, std::int32_t proportion, std::int32_t lo, std::int32_t hi);
// Unlinks the head of list, clears its biasFrac, returnValWhole and returnValFrac, and gives it back
// to the pool. Does nothing on an empty list.
void fake_free_diststr(diststr*& list);
// Pops a sortstr, sets value and pushes it at the head of head; the caller sets ptr. When no record
// can be had: reports and throws "failed memory chunk allocation in push_alloc_sorted".
void push_alloc_sorted(sortstr*& head, float value);
// Gives the head of *head (if any) back to the pool; 1 when records remain, else 0. A null address
// is reported as "pop_alloc_sorted: Memory address of head is NULL\n" and gives 0.
std::int32_t pop_alloc_sorted(sortstr** head);

// A limit hi on the sum of the shares of its members. Members sit in three lists: plain members
// count by their share; in the loss variant, charge and credit members count by share / factor
// (lossFactorCharge, lossFactorCredit), in the constraint's units. Callers chain constraints by
// SetNext(previous head), so a chain runs newest first, and delete every constraint of the chain
// after the distribution.
class DistConstraint {
 public:
  DistConstraint();
  ~DistConstraint();  // DeleteAllMembers()
  DistConstraint(const DistConstraint&) = delete;
  DistConstraint& operator=(const DistConstraint&) = delete;

  // Push a member node at the head of the list; the caller then sets its distItem, e.g.
  //   c->AddMember(); c->GetMemberList()->distItem = record;
  void AddMember();
  void AddMemberCharge();
  void AddMemberCredit();
  // Takes a node from the pool (refilled 9 at a time) and pushes it at the head of list.
  void AddMemberGen(constraintliststr*& list);

  // The heads of the member, charge and credit lists; the bound; the next constraint of a chain.
  constraintliststr* GetMemberList() const { return member; }
  constraintliststr* GetMemberListCharge() const { return memberCharge; }
  constraintliststr* GetMemberListCredit() const { return memberCredit; }
  std::int32_t GetHi() const { return hi; }
  void SetHi(std::int32_t v) { hi = v; }
  DistConstraint* GetNext() const { return next; }
  void SetNext(DistConstraint* c) { next = c; }

  // Every member node of the three lists back to the pool.
  void DeleteAllMembers();
  // The pool of member nodes: Initialize replaces it with 5 new nodes, CleanUp releases it.
  static void Initialize();
  static void CleanUp();

  constraintliststr* member = nullptr;
  constraintliststr* memberCharge = nullptr;
  constraintliststr* memberCredit = nullptr;
  DistConstraint* next = nullptr;
  std::int32_t hi = 0;
};

// The routines. The amount is D = plusAmount - minusAmount; distErrorIgnore suppresses the report
// of water that cannot be placed. Each writes returnValWhole of every record of distList (the
// proportional ones also returnValFrac) for the caller to read.

// Shares proportional to extra, each at most constraintHi, in whole units. Fractions are rounded by
// largest remainder: the N records with the largest returnValFrac + biasFrac get one more unit
// (ties to the record nearer the head), N being the units the whole parts leave of D (counted in
// integers), so that while a weighted record has room the shares add up to D exactly; a record
// already at its constraintHi takes no extra unit. On return returnValFrac is the signed remainder
// to store as the record's next biasFrac (negative for records that were rounded up). D < 0 is a
// removal: non-positive shares, each at least constraintLo. All weights 0: equal shares.
// Water not placed (every weighted record full): at most D/1000 (or with distErrorIgnore) quietly;
// otherwise reported with
// "Unable to distribute water: amount of excess = ", and above 5000 units every record is listed
// and "Unable to distribute water" is thrown. A null list throws.
void DistributeProportional(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList, bool distErrorIgnore);

// Every weight becomes 5, then DistributeProportional.
void DistributeEqualAmounts(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList, bool distErrorIgnore);

// Serves records in order of extra (smallest first; the record nearer the head on a tie), each with
// its whole constraintHi or what is left. Only records with extra < 9999999, constraintHi != 0 and
// returnValWhole == 0 are served, each once; returnValWhole is not cleared first (records from the
// pool start at 0). What no record takes is reported unless distErrorIgnore, and dropped.
// plusAmount < minusAmount is an internal error (reported and thrown).
void DistributeByPriority(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList, bool distErrorIgnore);

// As DistributeByPriority (returnValWhole cleared first), but a record's share is also at most the
// room hi - (sum of served members' shares) of every constraint of the chain it belongs to (plain
// member lists only). A record whose room is 0 is served with 0; constraintHi is left unchanged.
void DistributeWithSummationConstraints(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList,
                                        DistConstraint* sumConstraints, bool distErrorIgnore);

// The channel-loss variant: charge and credit members count against a constraint by
// share / factor (each rounded: + 0.4999999, truncated), and a binding room is turned back into
// the recipient's units by room x factor (rounded the same way).
void DistributeWithSummationConstraintsChloss(std::int32_t plusAmount, std::int32_t minusAmount, diststr* distList,
                                              DistConstraint* sumConstraints, bool distErrorIgnore);

}  // namespace Kwe::Fluvix::FluvixModel
