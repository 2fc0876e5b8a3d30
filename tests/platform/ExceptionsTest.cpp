/*
 * Checks two text helpers against exact results: the full stop added to an error message and the
 * filling of %s placeholders.
 */
#include "Exceptions.h"

#include <gtest/gtest.h>

namespace {

// A final letter, digit, slash or colon gets a stop; the other endings listed, among them a blank
// and a line feed, do not. An empty message stays empty. The letter may take two bytes, as the ß
// does.
TEST(ErrorBoxText, FullStopRule) {
    struct Case {
        const char* Message;
        const char* Shown;
    } const Cases[] = {
        {"", ""},
        {"Fehler", "Fehler."},
        {"Fehler 42", "Fehler 42."},
        {"Ende.", "Ende."},
        {"Parameter 'x'", "Parameter 'x'"},
        {"(Klammer)", "(Klammer)"},
        {"\"zitiert\"", "\"zitiert\""},
        {"Komma,", "Komma,"},
        {"Minus-", "Minus-"},
        {"Schrägstrich/", "Schrägstrich/."},
        {"Doppelpunkt:", "Doppelpunkt:."},
        {"Kapazität", "Kapazität."},
        {"Größe ß", "Größe ß."},
        {"zwei\r\nZeilen", "zwei\r\nZeilen."},
        {"Zeile\n", "Zeile\n"},
        {"Leer ", "Leer "},
        {"Ausruf!", "Ausruf!"},
    };
    for (const auto& C : Cases) EXPECT_EQ(ErrorBoxText(C.Message), C.Shown) << C.Message;
}

TEST(Format, PlaceholdersInOrder) {
    EXPECT_EQ(Format("Datei %s kann nicht geöffnet werden", "/tmp/a b"),
              "Datei /tmp/a b kann nicht geöffnet werden");
    EXPECT_EQ(Format("%s: %s", {"Query1", "Keine SQL-Anweisung verfügbar"}),
              "Query1: Keine SQL-Anweisung verfügbar");
    EXPECT_EQ(Format("100%% %s", "x"), "100% x");
    // A placeholder left without an argument stays in the text.
    EXPECT_EQ(Format("%s und %s", {"a"}), "a und %s");
    EXPECT_EQ(Format("%s", "%s"), "%s"); // arguments are not scanned again
}

} // namespace
