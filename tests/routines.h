// The program's routines, as the program defines them; it has no header.
#pragma once

#include <string>

void say(std::string text, double seconds, bool newline);
void ysay(std::string text, double seconds, bool newline);
std::string please();

bool zhishu(int n);
bool wanquanshu(int n);
void nixushu();
bool huiwenshu(int n);
