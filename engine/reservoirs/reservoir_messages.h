#pragma once
// Texts the reservoir operations report, in one place: hosts match on them.

namespace Kwe::Fluvix::FluvixModel::ReservoirMessages {

// The storage accounts of a reservoir hold more water than it stores.
inline constexpr const char* kAccountsAboveStorage = "storage accounts hold more than their reservoir: the accounts of ";

}  // namespace Kwe::Fluvix::FluvixModel::ReservoirMessages
