#pragma once
// What the machine itself allows a thread at each thread count: n threads,
// each doing the same fixed work on data of its own, against one thread
// doing it alone. Arithmetic in registers, vector reads of a buffer the size
// of L1, and vector copies within L2; the full wave's parallel efficiency is
// read against these.
#include <cstdio>
#include <vector>

namespace QuorvantSpeed {

void PrintMachineScaling(const std::vector<int>& threads, std::FILE* out);

} // namespace QuorvantSpeed
