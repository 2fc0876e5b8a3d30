#include "Classes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Logs its destruction.
struct TLogged : TComponent {
    TLogged(TComponent* Owner, std::string Name, std::string& Log)
        : TComponent(Owner), Name(std::move(Name)), Log(Log) {}
    ~TLogged() override { Log += Name + " "; }
    std::string Name;
    std::string& Log;
};

TEST(Component, AnOwnerFreesWhatItOwnsLatestFirst) {
    std::string Log;
    {
        TLogged Owner(nullptr, "owner", Log);
        auto* A = new TLogged(&Owner, "a", Log);
        new TLogged(A, "a1", Log);
        new TLogged(&Owner, "b", Log);
        auto* C = new TLogged(&Owner, "c", Log);
        ASSERT_EQ(Owner.ComponentCount(), 3);
        EXPECT_EQ(Owner.Components(0), A);
        EXPECT_EQ(A->Owner(), &Owner);
        // Freed before its owner: it leaves the owner's list, so nothing is freed twice.
        delete C;
        EXPECT_EQ(Owner.ComponentCount(), 2);
        TLogged Local(&Owner, "local", Log); // dies before the owner
    }
    EXPECT_EQ(Log, "c local owner b a a1 ");
}

} // namespace
