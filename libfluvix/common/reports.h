#pragma once
// Error reports from the layers below the model (the time axis and series). Declared here so that
// they need not include the model; defined with Model, which raises them as the reference model's
// OnFluvixError like every other report.

#include <string>

namespace Kwe::Fluvix::FluvixModel {

// The same as Model::FireOnErrorGlobal(msg).
void ReportError(const std::string& msg);

}  // namespace Kwe::Fluvix::FluvixModel
