#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A server that takes the TCP connection and never answers.
class TSilentServer {
public:
    TSilentServer() {
        Fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Len = sizeof A;
        if (bind(Fd, reinterpret_cast<sockaddr*>(&A), Len) != 0 || listen(Fd, 8) != 0 ||
            getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
            ADD_FAILURE() << "no loopback socket";
        Port = ntohs(A.sin_port);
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
