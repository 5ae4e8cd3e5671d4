#include <csignal>

#include "cli/run_main.hpp"
#include "engine/catalog.hpp"

int main(int argc, char** argv) {
    // A closed standard output must end in the documented status, not in a
    // signal death.
    std::signal(SIGPIPE, SIG_IGN);
    return cli::run_main(argc, argv, engine::CATALOG);
}
