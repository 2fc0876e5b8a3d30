#pragma once

class TColorMemo;

// The SQL editor's four colour rules, as the console's window stores them: the statement
// keywords in blue, double-quoted text in green (also after "@"), the operators in navy. They
// replace the memo's rules. The program, its tests and the benchmarks colour with this one set.
void SetSqlColorRules(TColorMemo& Memo);
