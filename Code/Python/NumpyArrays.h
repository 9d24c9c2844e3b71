// CNumpyArrays: NumPy's side of the channel arrays: the structured dtype of a channel's rows, and an
// array that takes over a buffer of rows without copying it.
//
// Threads: with the GIL held.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "ArraySink.h"
#include "QorHost/SampleSink.h"

class CNumpyArrays {
 public:
  static pybind11::dtype DtypeOf(const SChannelRow& channel);
  // A one-dimensional array of the rows in the block (a whole number of rows), which it keeps alive.
  static pybind11::array Adopt(const SChannelRow& channel, SRowBlock&& block);
};
