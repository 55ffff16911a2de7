// The program's routines, as the program defines them; it has no header.
#pragma once

bool zhishu(int n);
bool wanquanshu(int n);
void nixushu();
bool huiwenshu(int n);
