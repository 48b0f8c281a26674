/*
 * Registers the import and export subcommands with the command line parser. Each function ties its
 * arguments to an options object and sets a callback, which runs the command after parsing and
 * puts its result in the caller's exitCode.
 */
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/scratch_command.h"

namespace Kwe::Fluvix::Cli {

void AddImportCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("import", "Fill a model file's network from a directory of scratch files");
  // The options are shared with the callback because parsing fills them after this function has
  // returned; a local object would be gone by then.
  auto o = std::make_shared<ImportOptions>();
  cmd->add_option("MODEL", o->model, "Model file (JSON) that holds the network")->required();
  cmd->add_option("SCRATCH_DIR", o->scratchDir, "Directory of scratch files named after the nodes and links")->required();
  cmd->add_option("--out", o->out, "The filled model file to write (never the input)")->required();
  cmd->add_flag("--allow-outside-paths", o->allowOutsidePaths,
                "Let CSV series paths leave the model file's folder (absolute paths, ../)");
  cmd->footer("Exit status: 0 written, 1 failure (nothing written), 2 bad model file.");
  // exitCode is held by reference, so the caller's variable must live until parsing is over. It
  // changes only when this subcommand is chosen.
  cmd->callback([&exitCode, o] { exitCode = ImportScratch(*o, std::cout, std::cerr); });
}

void AddExportCommand(CLI::App& app, int& exitCode) {
  auto* cmd = app.add_subcommand("export", "Write a model file's lag records as the lag files pform.dat and iform.dat");
  auto o = std::make_shared<ExportOptions>();
  cmd->add_option("MODEL", o->model, "Model file (JSON)")->required();
  cmd->add_option("DIR", o->dir, "Directory for the lag files (made when missing)")->required();
  cmd->add_flag("--allow-outside-paths", o->allowOutsidePaths,
                "Let CSV series paths leave the model file's folder (absolute paths, ../)");
  cmd->footer("Exit status: 0 written, 1 failure, 2 bad model file.");
  // The shared pointer is copied into the callback, which keeps the options alive as long as the
  // parser holds it.
  cmd->callback([&exitCode, o] { exitCode = ExportLagFiles(*o, std::cout, std::cerr); });
}

}  // namespace Kwe::Fluvix::Cli
