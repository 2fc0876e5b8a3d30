#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket listening on a free loopback port; -1 when there is none.
inline int LoopbackListener(int Backlog, int& Port) {
    const int Fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof A;
    if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&A), Len) != 0 || listen(Fd, Backlog) != 0 ||
        getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) != 0) {
        if (Fd >= 0) close(Fd);
        return -1;
    }
    Port = ntohs(A.sin_port);
    return Fd;
}

// A server that takes the TCP connection and never answers.
class TSilentServer {
public:
    TSilentServer() {
        Fd = LoopbackListener(8, Port);
        if (Fd < 0) ADD_FAILURE() << "no loopback socket";
    }
    ~TSilentServer() { Close(); }
    // Refuses the waiting connections, which ends a connect that would wait forever.
    void Close() {
        if (Fd >= 0) close(Fd);
        Fd = -1;
    }
    int Fd = -1;
    int Port = 0;
};
