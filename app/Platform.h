#pragma once
// What the program asks of the operating system beyond the standard library (app/Platform.cpp).

namespace app {

// Hands memory the program freed back to the system where the allocator keeps it otherwise
// (a closed window's grid of a million rows), so the process's size shows it.
void returnFreedMemory();

}  // namespace app
