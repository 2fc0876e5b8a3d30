#pragma once

#include "QtTestSupport.h"
#include "Unit_SQLZugriff.h"

#include <QTest>

#include <memory>

// The main window shown as at start-up, with every box recorded (and really shown).
class ShownForm : public ::testing::Test {
protected:
    void SetUp() override {
        TApplication::Instance()->SetPresenter(&Boxes);
        Form = std::make_unique<TForm1>();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Settle();
    }
    void TearDown() override {
        Form.reset();
        TApplication::Instance()->SetPresenter(nullptr);
    }

    TRecordingPresenter Boxes;
    std::unique_ptr<TForm1> Form;
};
