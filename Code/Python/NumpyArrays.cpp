/*
 * Describes a channel's rows as a NumPy structured dtype and wraps a block of such rows as an
 * array without copying it.
 */
#include "NumpyArrays.h"

#include <cstdlib>

#include "QorHost/ChannelArray.h"

namespace py = pybind11;

py::dtype CNumpyArrays::DtypeOf(const SChannelRow& channel) {
  py::list fields;
  const CChannelArray layout(channel);
  for (const SArrayField& field : layout.Fields()) {
    // A plain pair makes a scalar field; a shape of (1,) would add a dimension.
    if (field.count == 1) {
      fields.append(py::make_tuple(field.name, field.type));
    } else {
      fields.append(py::make_tuple(field.name, field.type, py::make_tuple(field.count)));
    }
  }
  return py::dtype::from_args(fields);
}

py::array CNumpyArrays::Adopt(const SChannelRow& channel, SRowBlock&& block) {
  const py::dtype dtype = DtypeOf(channel);
  const std::size_t rows = block.size / static_cast<std::size_t>(dtype.itemsize());
  uint8_t* bytes = block.bytes.release();
  // As the array's base, the capsule frees the malloc'ed block once nothing refers to it.
  const py::capsule owner(bytes, [](void* pointer) { std::free(pointer); });
  return py::array(dtype, {static_cast<py::ssize_t>(rows)}, {static_cast<py::ssize_t>(dtype.itemsize())}, bytes,
                   owner);
}
