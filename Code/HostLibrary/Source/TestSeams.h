// What the library asks of the non-timing test seams (QorTestSeams.h).
#pragma once

namespace QorInternal {

// True when the node-creation seam refuses the next AddSystem/AddChildNode.
bool NodeCreationRefused();
// Counts one successful AddSystem/AddChildNode against the node-creation seam.
void NoteNodeCreated();
// True while the library-start seam makes InitLibrary fail.
bool LibraryStartFails();

}  // namespace QorInternal
