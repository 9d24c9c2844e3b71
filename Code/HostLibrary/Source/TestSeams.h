// What the library asks of the non-timing test seams (QorTestSeams.h).
#pragma once

#include <cstdint>

#include "TextCodec.h"

namespace QorInternal {

// True when the node-creation seam refuses the next AddSystem/AddChildNode.
bool NodeCreationRefused();
// Counts one successful AddSystem/AddChildNode against the node-creation seam.
void NoteNodeCreated();
// True while the library-start seam makes InitLibrary fail.
bool LibraryStartFails();
// How long Load and Save wait for a configuration lock that another holder keeps, in milliseconds.
uint32_t ConfigurationLockWait();
// True when temporary file names are the attempt numbers (tests foresee them).
bool FixedTemporaryNames();
// The largest configuration file that is read or written, in bytes.
uint64_t ConfigurationMaxBytes();
// Calls the resolution seam's hook, if any, with a path just resolved (CResolvedPath).
void AfterResolution(const QorString& resolved);

}  // namespace QorInternal
