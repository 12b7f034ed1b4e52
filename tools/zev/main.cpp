// zev: tries USB parallel-I/O units by hand and runs scripts for test rigs
// through one of the driver libraries, loaded by name at run time. This
// file runs the steps in order: parse and check everything, load the
// library, run the commands, close what the run opened.
#include "cli.h"
#include "help.h"
#include "loader.h"
#include "output.h"
#include "run.h"
#include "sim_state_file.h"
#include "terminal.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace zev_tool;

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

int run_plan(const Plan& plan) {
    const Options& options = plan.options;
    Api api;
    std::string error;
    std::string sim_state;
    if (options.sim && !prepare_sim_state(options.sim_fresh, sim_state, error)) {
        std::fprintf(stderr, "zev: %s\n", visible(error).c_str());
        return kUsage;
    }
    if (!load_library({options.library, options.sim, options.trace, sim_state}, api, error)) {
        std::fprintf(stderr, "zev: %s\n", visible(error).c_str());
        return kUsage;
    }
    // The simulated driver traces the wire itself; a real driver gets the
    // library calls traced here.
    Library library(api, options.trace && !options.sim);
    Session session(library);
    const Reporter out(options.json);
    Context context{options, library, session, out};
    catch_interrupts();
    bool failed = false;
    for (const Command& command : plan.commands) {
        const Outcome outcome = run_command(command, context);
        failed |= outcome == Outcome::failed;
        if (outcome == Outcome::interrupted || interrupted() ||
            (outcome == Outcome::failed && !options.keep_going)) {
            break;
        }
    }
    for (uint32_t unit : session.close_all()) {
        std::fprintf(stderr, "zev: unit %u: closing it at the end of the run failed\n", unit);
        failed = true;
    }
    return failed ? kFailure : kSuccess;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    Plan plan;
    std::string error;
    if (!parse_command_line(args, plan, error)) {
        std::fprintf(stderr, "zev: %s\n", visible(error).c_str());
        return kUsage;
    }
    switch (plan.request) {
    case Plan::Request::help:
        if (plan.help_topic.empty()) {
            print_help();
            return kSuccess;
        }
        return print_command_help(plan.help_topic, plan.options) ? kSuccess : kUsage;
    case Plan::Request::version:
        print_version(plan.version_library ? plan.options.library : nullptr);
        return kSuccess;
    case Plan::Request::run:
        break;
    }
    return run_plan(plan);
}
