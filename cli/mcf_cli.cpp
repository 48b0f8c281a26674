/*
 * Registers the `mcf` subcommand: parsing fills the option values, then the callback passes them
 * to RunMcfCommand and stores its status in exitCode.
 */
#include "cli/commands.h"
#include "cli/mcf_command.h"

#include <cstdint>
#include <limits>

namespace Kwe::Fluvix::Cli {

void AddMcfCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("mcf", "Solve a DIMACS min-cost-flow file with the engine's solver");
  // CLI11 writes to these values while parsing, after this function has returned, so the
  // callback's shared_ptr copies keep them alive. exitCode is captured by reference and must
  // outlive the parse.
  auto file = std::make_shared<std::string>();
  auto flows = std::make_shared<std::string>();
  auto maxNodes = std::make_shared<std::int64_t>(FluvixModel::DimacsLimits{}.maxNodes);
  cmd->add_option("FILE", *file, "DIMACS 'p min' file")->required();
  cmd->add_option("--flows", *flows, "Write one flow per line, in input arc order, to this file");
  cmd->add_option("--max-nodes", *maxNodes,
                  "Highest node number accepted; the solver needs about 100 bytes per node up to it")
      ->capture_default_str()
      ->check(CLI::Range(std::int64_t{1}, std::numeric_limits<std::int64_t>::max()));
  cmd->footer("Exit status: 0 optimal, 1 infeasible, 2 bad input.");
  cmd->callback([&exitCode, file, flows, maxNodes] {
    exitCode = FluvixModel::RunMcfCommand(*file, *flows, *maxNodes);
  });
}

}  // namespace Kwe::Fluvix::Cli
