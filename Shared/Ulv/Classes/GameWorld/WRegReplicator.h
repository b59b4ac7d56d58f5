// Registry delta replication: the byte form of the differences between a registry
// and a mirror of what a client already has, and the walk that applies such a delta
// to the client's copy.
//
// A node record is a flag byte (0x1 name, 0x2 value, 0x4 child count, 0x8 child list;
// bits 4-6 the value type minus 1), then the name as a text delta, the value (text and
// wide text and binary as deltas, integer and float as 4 bytes), the child count byte,
// and the child list (a count, then index byte and record per child). A text delta is
// start, count and total bytes, then count bytes replacing the old text from start.
// Lengths are single bytes: a name, text or binary value over 255 bytes, and children
// past the 255th, stay out of the delta with a line in the log.
#ifndef WREGREPLICATOR_H
#define WREGREPLICATOR_H

#include "Misc/MRegistry.h"

enum
{
	// A node is packed only while more than this many bytes of room are left.
	REGDELTA_MINROOM = 532,
	// Deepest node an unpacked delta may reach.
	REGDELTA_MAXDEPTH = 64,
};

// Packs _pReg against _pMirror (null: the client has no such node) into _pOut, which
// has room for _RoomLeft bytes. Answers the bytes written; 0 when nothing changed or
// when _RoomLeft is REGDELTA_MINROOM or less. _PassThrough is handed to the children
// unchanged. The mirror is not changed.
int PackDeltaUpdate_r(const CRegistry* _pReg, const CRegistry* _pMirror, uint8* _pOut, int _PassThrough, int _RoomLeft,
	int _Depth);

// Applies the delta in _pData (_Left bytes) to _pReg and answers the bytes consumed.
// The whole delta is checked before any node changes: a bad one throws "Corrupt
// registry delta.", "Invalid child-index: %d/%d" or "Unsupported registry data-type:
// %d". Safe on a peer's bytes.
int UnpackDeltaRegistry_r(CRegistry* _pReg, const uint8* _pData, int _Left, int _Depth);

#endif
