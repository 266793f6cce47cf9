#pragma once

#include <string>
#include <vector>

#include "fcsim/fc_simulator.h"
#include "fcsim/sim_runner.h"

namespace telsoren::fcsim {

struct FcsimOptions {
    SimConfig sim;
    RunOptions run;
    std::string linkPath;
    std::string replayPath;   ///< --replay: read by the program before it opens the port
    std::string stepLogPath;  ///< --step-log: when each roll step went out
    bool help = false;
    bool quiet = false;
};

// Parses the program's arguments (without the program name). False with a message on a bad option.
bool ParseFcsimOptions(const std::vector<std::string>& args, FcsimOptions& options, std::string* error);

std::string FcsimHelpText(const std::string& programName);

}  // namespace telsoren::fcsim
