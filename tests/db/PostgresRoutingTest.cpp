#include "Database.h"
#include "Query.h"
#include "SilentServer.h"
#include "TestAlias.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Passes one client's connection through to the test server on loopback and keeps, of what the
// client sends, each Parse ("P " and the text), Describe ("D"), Execute ("E") and simple query
// ("Q " and the text): what a pool in front of the servers would route.
class TRecordingProxy {
public:
    explicit TRecordingProxy(int ServerPort) : ServerPort(ServerPort) {
        Listener = LoopbackListener(4, Port);
        if (Listener < 0) throw std::runtime_error("proxy: no port");
        if (pipe(Stop) != 0) throw std::runtime_error("proxy: no pipe");
        Thread = std::thread([this] { Serve(); });
    }
    ~TRecordingProxy() {
        (void)!write(Stop[1], "x", 1);
        Thread.join();
        for (int Fd : {Listener, Stop[0], Stop[1]}) close(Fd);
    }

    int Port = 0;
    std::vector<std::string> Sent() {
        std::lock_guard<std::mutex> L(Lock);
        return Messages;
    }

private:
    void Serve() {
        for (;;) {
            pollfd P[2] = {{Listener, POLLIN, 0}, {Stop[0], POLLIN, 0}};
            if (poll(P, 2, -1) < 0 || P[1].revents) return;
            const int Client = accept(Listener, nullptr, nullptr);
            const int Server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in A{};
            A.sin_family = AF_INET;
            A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            A.sin_port = htons(uint16_t(ServerPort));
            const bool Up = connect(Server, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
            const bool Stopped = Up && Forward(Client, Server);
            close(Client);
            close(Server);
            if (Stopped) return;
        }
    }

    // True when told to stop.
    bool Forward(int Client, int Server) {
        std::string In; // the client's bytes not yet read as a whole message
        bool Started = false;
        char Buf[65536];
        for (;;) {
            pollfd P[3] = {{Client, POLLIN, 0}, {Server, POLLIN, 0}, {Stop[0], POLLIN, 0}};
            if (poll(P, 3, -1) < 0 || P[2].revents) return true;
            for (int I = 0; I < 2; ++I) {
                if (!P[I].revents) continue;
                const ssize_t N = read(P[I].fd, Buf, sizeof Buf);
                if (N <= 0) return false;
                for (ssize_t Done = 0; Done < N;) {
                    const ssize_t W = write(P[1 - I].fd, Buf + Done, size_t(N - Done));
                    if (W <= 0) return false;
                    Done += W;
                }
                if (I == 0) Record(In.append(Buf, size_t(N)), Started);
            }
        }
    }

    void Record(std::string& In, bool& Started) {
        for (;;) {
            const size_t Head = Started ? 5 : 4;
            if (In.size() < Head) return;
            uint32_t Len;
            std::memcpy(&Len, In.data() + Head - 4, 4);
            const size_t Whole = Head - 4 + ntohl(Len);
            if (In.size() < Whole) return;
            if (Started) {
                const char Type = In[0];
                const std::string Body = In.substr(5, Whole - 5);
                std::lock_guard<std::mutex> L(Lock);
                if (Type == 'P')
                    Messages.push_back("P " +
                                       std::string(Body.c_str() + std::strlen(Body.c_str()) + 1));
                else if (Type == 'Q')
                    Messages.push_back("Q " + std::string(Body.c_str()));
                else if (Type == 'D' || Type == 'E')
                    Messages.push_back(std::string(1, Type));
            }
            Started = true;
            In.erase(0, Whole);
        }
    }

    int ServerPort, Listener = -1, Stop[2] = {-1, -1};
    std::thread Thread;
    std::mutex Lock;
    std::vector<std::string> Messages;
};

// A query is described and run as one cursor: nothing of it is parsed or described on its own
// before the cursor is declared, so a pool balancing reads cannot send the description to one
// server and the cursor to another. Inside a transaction the statement runs as prepared, on
// the server that prepared it. Either way it runs once.
TEST(PostgresRouting, QueryIsDescribedByItsOwnCursor) {
    if (const std::string Why = MissingServer(TEngine::Postgres); !Why.empty()) GTEST_SKIP() << Why;
    TRecordingProxy Proxy(std::stoi(PgPart("port")));
    TTempAlias Alias;
    Alias.Write(
        "[DBKL]\nDRIVER=POSTGRES\nCONNECTION=host=127.0.0.1 port=" + std::to_string(Proxy.Port) +
        " dbname=postgres sslmode=disable gssencmode=disable\nUSER NAME=" + PgPart("user") + "\n");
    TSession Session;
    Session.LoginPrompt = [](const std::string&, std::string&, std::string& Password) {
        Password = Env("KL_TEST_PG_PASSWORD");
        return true;
    };
    TQuery Query("Query1", &Session);
    const std::string Text = "select i as kl_routed, 'x' || i from generate_series(1, 3) i";
    for (const bool InTransaction : {false, true}) {
        SCOPED_TRACE(InTransaction ? "in a transaction" : "on its own");
        if (InTransaction) {
            Query.SetSQL("begin");
            Query.ExecSQL();
        }
        const size_t Before = Proxy.Sent().size();
        Query.SetSQL(Text);
        Query.Open();
        ASSERT_EQ(Query.RecordCount(), 3);
        EXPECT_EQ(Query.Result()->FieldNames()[0], "kl_routed");
        EXPECT_EQ(Query.Result()->DisplayText(2, 1), "x3");
        Query.Close();
        const std::vector<std::string> Sent = Proxy.Sent();
        std::vector<std::string> Of; // the messages from the one naming the text on
        for (size_t I = Before; I < Sent.size(); ++I)
            if (!Of.empty() || Sent[I].find(Text) != std::string::npos) Of.push_back(Sent[I]);
        ASSERT_FALSE(Of.empty());
        std::string Seen;
        for (const std::string& M : Of) Seen += M + "\n";
        int Parses = 0, Executes = 0;
        for (const std::string& M : Of) {
            Parses += M[0] == 'P' && M.find(Text) != std::string::npos;
            Executes += M == "E";
        }
        EXPECT_EQ(Parses, 1) << Seen;
        EXPECT_EQ(Executes, 1) << Seen;
        if (InTransaction) {
            EXPECT_EQ(Of[0].rfind("P " + Text, 0), 0u) << Seen;
        } else {
            EXPECT_EQ(Of[0].rfind("P DECLARE ", 0), 0u) << Seen;
            EXPECT_NE(Of[0].find(" CURSOR WITH HOLD FOR " + Text), std::string::npos) << Seen;
        }
    }
    Query.SetSQL("rollback");
    Query.ExecSQL();
}

} // namespace
