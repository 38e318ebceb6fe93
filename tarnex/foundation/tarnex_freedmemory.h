// Gives the pages of freed heap memory back to the system. A long run that
// frees and takes large buffers in turn between long-lived ones (an
// alpha-shape run's parts between the tiles it keeps) would otherwise hold
// the holes they leave for the rest of the process's life.
#pragma once

namespace tarnex {

void ReturnFreedMemory();

}  // namespace tarnex
