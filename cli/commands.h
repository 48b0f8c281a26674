#pragma once
// Subcommands of the fluvix command. Each Add* function registers one subcommand on the app; its
// callback stores the command's exit status in exitCode.

#include <CLI/CLI.hpp>

namespace Kwe::Fluvix::Cli {

void AddMcfCommand(CLI::App& app, int& exitCode);
void AddCheckCommand(CLI::App& app, int& exitCode);
void AddRunCommand(CLI::App& app, int& exitCode);
void AddImportCommand(CLI::App& app, int& exitCode);
void AddExportCommand(CLI::App& app, int& exitCode);
void AddReportCommand(CLI::App& app, int& exitCode);
void AddEnsembleCommand(CLI::App& app, int& exitCode);
void AddCompareCommand(CLI::App& app, int& exitCode);

}  // namespace Kwe::Fluvix::Cli
