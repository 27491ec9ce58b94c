// onlined: the online daemon. One online platform (users, peer sessions and
// packets, lobbies, statistics) served over TCP on a loopback address, so
// that several processes of one machine host, join and play one game.
//
//   onlined --listen 127.0.0.1:0
//
// The first line on standard output, flushed at once, names the port it
// listens on ("onlined listening on 127.0.0.1:<port>"): port 0 takes an
// ephemeral one, which is how a test or a script learns it. The daemon ends
// on SIGTERM or SIGINT and when its standard input closes, so a test that
// dies leaves no daemon behind. Log lines go to standard error.
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/trace.h"
#include "platform/online/online_daemon.h"

namespace {

// The write end of the stop pipe: a stop signal closes it, once.
std::atomic<int> g_stopWriter{-1};

void OnStopSignal(int) {
    const int writer = g_stopWriter.exchange(-1);
    if (writer >= 0)
        ::close(writer);
}

int Usage() {
    std::fprintf(stderr, "usage: onlined --listen <127.x.y.z:port>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* endpoint = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--listen") == 0 && i + 1 < argc)
            endpoint = argv[++i];
        else
            return Usage();
    }
    if (endpoint == nullptr)
        return Usage();

    // Writes to a closed connection come back as errors (MSG_NOSIGNAL);
    // a closed log pipe must not end the daemon either.
    std::signal(SIGPIPE, SIG_IGN);
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
        std::perror("onlined: pipe");
        return 1;
    }
    g_stopWriter.store(stopPipe[1]);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    Yx::OnlineDaemon daemon;
    if (!daemon.Listen(endpoint))
        return 1;
    std::printf("onlined listening on %.*s:%u\n", int(std::strrchr(endpoint, ':') - endpoint), endpoint,
                unsigned(daemon.Port()));
    std::fflush(stdout);

    const int watched[] = {STDIN_FILENO, stopPipe[0]};
    daemon.Run(watched, 2);
    Yx::Trace::Printf(Yx::TT_Net, Yx::TL_Info, "onlined: stopped");
    ::close(stopPipe[0]);
    return 0;
}
