// The fluvix command: a thin layer over the libraries. Every failure ends as one line on standard
// error and a non-zero exit status, never a crash or a trace.

#include <CLI/CLI.hpp>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>

#include "cli/commands.h"
#include "libfluvix/common/fluvix_exception.h"

namespace {
constexpr int kUsageError = 2;
}

int main(int argc, char** argv) {
  // Past a file-size limit (ulimit -f) a write then fails with its reason, which the command
  // reports, instead of the signal ending the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App app{"Fluvix: river-basin water-allocation simulation.\nRun 'fluvix COMMAND --help' for a command's options."};
  app.name("fluvix");
  app.set_version_flag("--version", std::string("fluvix ") + FLUVIX_VERSION);
  app.require_subcommand(1);

  int exitCode = 0;
  Kwe::Fluvix::Cli::AddRunCommand(app, exitCode);
  Kwe::Fluvix::Cli::AddCheckCommand(app, exitCode);
  Kwe::Fluvix::Cli::AddMcfCommand(app, exitCode);
  Kwe::Fluvix::Cli::AddImportCommand(app, exitCode);
  Kwe::Fluvix::Cli::AddExportCommand(app, exitCode);
  Kwe::Fluvix::Cli::AddReportCommand(app, exitCode);
  Kwe::Fluvix::Cli::AddEnsembleCommand(app, exitCode);
  Kwe::Fluvix::Cli::AddCompareCommand(app, exitCode);

  // CLI11 would only say that a subcommand is required.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string given = argv[1];
    std::string names;
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
      known = known || sub->check_name(given);
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (!known) {
      std::cerr << "fluvix: unknown command '" << given << "'; the commands are " << names
                << " (fluvix --help describes them)\n";
      return kUsageError;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here as "successes".
    const int rc = app.exit(e);
    return rc == 0 ? 0 : kUsageError;
  } catch (const Kwe::Fluvix::FluvixModel::FluvixException& e) {
    std::cerr << "fluvix: error: " << e.what() << '\n';
    return 1;
  } catch (const std::bad_alloc&) {
    std::cerr << "fluvix: error: out of memory\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "fluvix: error: " << e.what() << '\n';
    return 1;
  }
  return exitCode;
}
