#include "cli/commands.h"
#include "cli/mcf_command.h"

namespace Kwe::Fluvix::Cli {

void AddMcfCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("mcf", "Solve a DIMACS min-cost-flow file with the engine's solver");
  auto file = std::make_shared<std::string>();
  auto flows = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "DIMACS 'p min' file")->required();
  cmd->add_option("--flows", *flows, "Write one flow per line, in input arc order, to this file");
  cmd->footer("Exit status: 0 optimal, 1 infeasible, 2 bad input.");
  cmd->callback([&exitCode, file, flows] { exitCode = FluvixModel::RunMcfCommand(*file, *flows); });
}

}  // namespace Kwe::Fluvix::Cli
